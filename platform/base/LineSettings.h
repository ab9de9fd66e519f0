// The line format the system programs into a UART, as a line source needs it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Clock.h"

namespace platform {

// Line-status error bits carried with a received byte (LSR bit positions).
constexpr std::uint8_t kParityError = 0x04;
constexpr std::uint8_t kFramingError = 0x08;
constexpr std::uint8_t kBreakInterrupt = 0x10;

enum class Parity : std::uint8_t { None, Even, Odd, Mark, Space };

// Which side of a tapped line sent a byte: the PC tool on the tap, or the
// tower (its echo, the bricks); other lines do not tell.
enum class LineSide : std::uint8_t { Unknown, Pc, Tower };
// The parities' letters, in the order above, as --format and the title write
// them ("8O1").
constexpr std::string_view kParityLetters = "NEOLH";

struct LineSettings {
    std::uint32_t baud = 0;  // bits per second (115200 / divisor, rounded)
    int dataBits = 8;        // 5..8
    Parity parity = Parity::None;
    int stopBits = 1;  // 1 or 2
    bool dtr = false;
    bool rts = false;
    bool operator==(const LineSettings&) const = default;

    // Bits on the line for one character: start, data, parity and stop bits.
    constexpr int frameBits() const { return 1 + dataBits + (parity == Parity::None ? 0 : 1) + stopBits; }
    // One character's time at the line's rate, in ns (0 without a rate).
    std::int64_t characterTime() const { return baud ? frameBits() * kNsPerSecond / baud : 0; }
    // "2400 8O1": the rate and the format as --format writes it.
    std::string text() const {
        return std::to_string(baud) + " " + std::to_string(dataBits) + kParityLetters[static_cast<int>(parity)] +
               std::to_string(stopBits);
    }
};

// The RCX's infrared line: 2400 bit/s, 8 data bits, odd parity, 1 stop bit
// (what the serial tower runs at, and the simulated bricks send), with RTS
// on as the system's set-up leaves it. A host line starts with it until the
// system programs its own.
constexpr LineSettings kRcxLine{2400, 8, Parity::Odd, 1, false, true};

}  // namespace platform
