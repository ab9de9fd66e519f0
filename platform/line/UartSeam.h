// The seam between an emulated UART (pc/Uart16550) and its line.
//
// Principles of operation: the UART tells its line what the system
// programmed and sent (UartLine); the line's pacer (LinePacer.h) hands the
// UART's receive side each byte once it is complete and there is room
// (UartReceiver, the calls a model of the chip offers). Both sides know each
// other only through this seam, so the chip's model holds no host policy and
// the line knows no chip.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>

#include "platform/base/LineSettings.h"

namespace platform {

// A byte the receive FIFO held, with its error bits.
struct FifoByte {
    std::uint8_t value;
    std::uint8_t errors;
    LineSide side = LineSide::Unknown;  // which side of a tapped line sent it
};

// What the UART tells its line.
class UartLine {
public:
    virtual ~UartLine() = default;
    // The system programmed new line settings (once a sequence is through).
    virtual void lineSettings(const LineSettings&) = 0;
    virtual void transmit(std::uint8_t byte) = 0;
    // An FCR write cleared the receive FIFO at `now`, discarding the bytes
    // it held (oldest first).
    virtual void receiverCleared(std::int64_t now, std::span<const FifoByte> discarded) = 0;
};

// The character time-out: four character times without a byte in or out of
// a FIFO that holds one.
constexpr int kTimeoutCharacters = 4;

// What the line sees of the UART's receive side: a model of the chip offers
// these calls.
template <class Uart>
concept UartReceiver = requires(Uart& uart, const Uart& seen, UartLine* line, std::uint8_t byte, std::int64_t time,
                                LineSide side) {
    // The line to tell (one at a time).
    uart.connect(line);
    // Room for one more byte in the receive FIFO (or the holding register
    // without a FIFO).
    { seen.rxRoom() } -> std::same_as<bool>;
    // A byte completed on the line at `time`, with its error bits and the
    // side of a tapped line that sent it.
    uart.receive(byte, byte, time, side);
    // How many more bytes bring the FIFO to its trigger level (at least 1).
    { seen.rxToTrigger() } -> std::convertible_to<int>;
    { seen.fifoCount() } -> std::convertible_to<int>;
    // Let time pass: the character time-out runs out four character times
    // after the last byte went in or out.
    uart.advance(time);
    // When the character time-out runs out, or kNever.
    { seen.timeoutAt() } -> std::same_as<std::int64_t>;
    // Start, data, parity and stop bits at the programmed rate, in ns.
    { seen.characterTime() } -> std::same_as<std::int64_t>;
};

}  // namespace platform
