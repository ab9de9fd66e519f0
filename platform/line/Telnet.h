// Telnet (RFC 854) with the COM-PORT-OPTION (RFC 2217), as far as a line
// source on a remote serial port needs it.
//
// Principles of operation: TelnetReader takes the server's bytes one at a
// time, as they come (a command may be split over several reads), and says
// which are the line's data: a doubled 0xFF is one data byte; commands and
// subnegotiations are taken out. An option offered or asked for is agreed
// when it is one of ours (binary, suppress go-ahead, com port) and refused
// otherwise; a refusal is not answered, so no loop of answers can start. The
// encoders give what goes to the server: our offers at the start, the line
// settings as com-port subnegotiations, and a data byte.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/LineSettings.h"

namespace platform {

namespace telnet {
constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr std::uint8_t BINARY = 0, SGA = 3, COM_PORT = 44;
}  // namespace telnet

using TelnetBytes = std::vector<std::uint8_t>;

class TelnetReader {
public:
    // One byte from the server: true when it is a data byte of the line;
    // the answer the server is owed, if any, is appended to `replies`.
    bool take(std::uint8_t byte, TelnetBytes& replies);
    // A new connection: the next byte is data or the start of a command.
    void reset() { state_ = State::Data; }

private:
    enum class State : std::uint8_t { Data, AfterIac, Option, Sub, SubIac };
    State state_ = State::Data;
    std::uint8_t verb_ = 0;
};

// What we offer right after connecting: the com-port option, binary both
// ways, no go-ahead both ways.
TelnetBytes telnetGreeting();
// The line settings as com-port subnegotiations: rate, data bits, parity,
// stop bits, DTR and RTS.
TelnetBytes comPortSettings(const LineSettings& line);
// A data byte for the line (0xFF doubled).
void appendTelnetData(TelnetBytes& out, std::uint8_t byte);

}  // namespace platform
