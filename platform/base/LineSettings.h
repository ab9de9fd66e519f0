// The line format the system programs into a UART, as a line source needs it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/Clock.h"

namespace platform {

// Line-status error bits carried with a received byte (LSR bit positions).
constexpr std::uint8_t kParityError = 0x04;
constexpr std::uint8_t kFramingError = 0x08;
constexpr std::uint8_t kBreakInterrupt = 0x10;

enum class Parity : std::uint8_t { None, Even, Odd, Mark, Space };

struct LineSettings {
    std::uint32_t baud = 0;   // bits per second (115200 / divisor, rounded)
    int dataBits = 8;         // 5..8
    Parity parity = Parity::None;
    int stopBits = 1;         // 1 or 2
    bool dtr = false;
    bool rts = false;
    bool operator==(const LineSettings&) const = default;

    // Bits on the line for one character: start, data, parity and stop bits.
    int frameBits() const { return 1 + dataBits + (parity == Parity::None ? 0 : 1) + stopBits; }
    // One character's time at the line's rate, in ns (0 without a rate).
    std::int64_t characterTime() const { return baud ? frameBits() * kNsPerSecond / baud : 0; }
    // "2400 8O1": the rate and the format as --format writes it.
    std::string text() const {
        static constexpr char kParity[] = "NEOLH";
        return std::to_string(baud) + " " + std::to_string(dataBits) + kParity[static_cast<int>(parity)] +
               std::to_string(stopBits);
    }
};

}  // namespace platform
