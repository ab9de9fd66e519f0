// One character as a UART puts it on its line: a start bit (0), the data
// bits least significant first, the parity bit, the stop bits (1). The
// sender (simulated bricks, a record of the light) and the receiver that
// samples light (LightLine.h) share it.
#pragma once

#include <cstdint>

#include "platform/base/LineSettings.h"

namespace platform {

// The parity bit that goes with data holding `ones` one bits.
constexpr bool parityBit(Parity parity, int ones) {
    switch (parity) {
        case Parity::Even: return ones % 2 != 0;
        case Parity::Odd: return ones % 2 == 0;
        case Parity::Mark: return true;
        default: return false;
    }
}

// Bit k is the line's level in bit time k of the character (0 up to
// line.frameBits() - 1).
constexpr std::uint32_t frameLevels(std::uint8_t value, const LineSettings& line) {
    const std::uint32_t data = value & ((1u << line.dataBits) - 1);
    std::uint32_t bits = data << 1;
    int next = 1 + line.dataBits;
    if (line.parity != Parity::None) {
        if (parityBit(line.parity, __builtin_popcount(data))) bits |= 1u << next;
        ++next;
    }
    for (int i = 0; i < line.stopBits; ++i) bits |= 1u << next++;
    return bits;
}

// One bit's time at the line's rate, in ns.
constexpr std::int64_t bitTime(const LineSettings& line) { return kNsPerSecond / line.baud; }

}  // namespace platform
