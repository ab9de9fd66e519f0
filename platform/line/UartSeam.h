// The seam between an emulated UART (pc/Uart16550) and its line.
//
// Principles of operation: the UART tells its line what the system
// programmed and sent (UartLine); the line's pacer (LinePacer.h) hands the
// UART's receive side each byte once it is complete and there is room
// (UartReceiver). Both sides know each other only through these two
// interfaces, so the chip's model holds no host policy and the line knows no
// chip.
#pragma once

#include <cstdint>

#include "platform/base/LineSettings.h"

namespace platform {

// What the UART tells its line.
class UartLine {
public:
    virtual ~UartLine() = default;
    // The system programmed new line settings (once a sequence is through).
    virtual void lineSettings(const LineSettings&) = 0;
    virtual void transmit(std::uint8_t byte) = 0;
    // An FCR write cleared the receive FIFO at `now`.
    virtual void receiverCleared(std::int64_t now) = 0;
};

// What the line sees of the UART's receive side.
class UartReceiver {
public:
    virtual ~UartReceiver() = default;
    // The line to tell (one at a time).
    virtual void connect(UartLine* line) = 0;
    // Room for one more byte in the receive FIFO (or the holding register
    // without a FIFO).
    virtual bool rxRoom() const = 0;
    // A byte completed on the line at `time`, with its error bits.
    virtual void receive(std::uint8_t value, std::uint8_t errors, std::int64_t time) = 0;
    // How many more bytes bring the FIFO to its trigger level (at least 1).
    virtual int rxToTrigger() const = 0;
    virtual int fifoCount() const = 0;
    // Let time pass: the character time-out runs out four character times
    // after the last byte went in or out.
    virtual void advance(std::int64_t now) = 0;
    // When the character time-out runs out, or kNever.
    virtual std::int64_t timeoutAt() const = 0;
    // Start, data, parity and stop bits at the programmed rate, in ns.
    virtual std::int64_t characterTime() const = 0;
};

}  // namespace platform
