/*
 * Splits what a remote serial server sends into line data and Telnet commands, and builds the
 * bytes that go back. The reader is a state machine that keeps its state and the last verb between
 * calls, so a command cut in two by a read goes on where it stopped. The encoders hold no state;
 * line data and setting values share one routine that doubles 0xFF.
 */
#include "platform/line/Telnet.h"

namespace platform {

using namespace telnet;

namespace {
// Com-port subnegotiation commands (client to server) and their values.
constexpr std::uint8_t SET_BAUDRATE = 1, SET_DATASIZE = 2, SET_PARITY = 3, SET_STOPSIZE = 4, SET_CONTROL = 5;
constexpr std::uint8_t DTR_ON = 8, DTR_OFF = 9, RTS_ON = 11, RTS_OFF = 12;

bool ours(std::uint8_t option) { return option == BINARY || option == SGA || option == COM_PORT; }
}  // namespace

bool TelnetReader::take(std::uint8_t c, TelnetBytes& replies) {
    switch (state_) {
        case State::Data:
            if (c != IAC) return true;
            state_ = State::AfterIac;
            return false;
        case State::AfterIac:
            if (c == IAC) {
                state_ = State::Data;
                return true;
            }
            // The four verbs are consecutive (251 to 254), and each is followed by one option
            // byte, so the verb is kept until that arrives.
            if (c >= WILL && c <= DONT) {
                verb_ = c;
                state_ = State::Option;
            } else {
                state_ = c == SB ? State::Sub : State::Data;  // the server's other commands mean nothing here
            }
            return false;
        case State::Option:
            // DO 1 is answered with 255 252 1 and WILL 1 with 255 254 1; WONT and DONT get no
            // answer.
            if (!ours(c) && (verb_ == WILL || verb_ == DO))
                replies.insert(replies.end(), {IAC, verb_ == DO ? WONT : DONT, c});
            state_ = State::Data;
            return false;
        case State::Sub:  // the server's answers to our settings: not waited for
            if (c == IAC) state_ = State::SubIac;
            return false;
        // Only IAC SE ends the block; a doubled 0xFF inside it leads back to Sub.
        case State::SubIac: state_ = c == SE ? State::Data : State::Sub; return false;
    }
    return false;
}

TelnetBytes telnetGreeting() {
    return {IAC, WILL, COM_PORT, IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, SGA, IAC, DO, SGA};
}

void appendTelnetData(TelnetBytes& out, std::uint8_t byte) {
    out.push_back(byte);
    if (byte == IAC) out.push_back(IAC);
}

TelnetBytes comPortSettings(const LineSettings& line) {
    // Indexed by the enumerator's number, so the order must match Parity.
    static constexpr std::uint8_t parity[] = {1, 3, 2, 4, 5};  // None, Even, Odd, Mark, Space
    TelnetBytes out;
    const auto sub = [&](std::uint8_t command, std::initializer_list<std::uint8_t> values) {
        out.insert(out.end(), {IAC, SB, COM_PORT, command});
        // Values need the doubling too: 65280 baud is 00 00 FF 00 and goes out as 00 00 FF FF 00.
        for (std::uint8_t v : values) appendTelnetData(out, v);
        out.insert(out.end(), {IAC, SE});
    };
    const std::uint32_t baud = line.baud;
    sub(SET_BAUDRATE, {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                       static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)});
    sub(SET_DATASIZE, {static_cast<std::uint8_t>(line.dataBits)});
    sub(SET_PARITY, {parity[static_cast<int>(line.parity)]});
    sub(SET_STOPSIZE, {static_cast<std::uint8_t>(line.stopBits)});
    sub(SET_CONTROL, {line.dtr ? DTR_ON : DTR_OFF});
    sub(SET_CONTROL, {line.rts ? RTS_ON : RTS_OFF});
    return out;
}

}  // namespace platform
