// What the machine hands the host to show: the screen and each port's facts.
// The host shows this value and reads nothing back from the machine while it
// presents.
#pragma once

#include <array>
#include <cstdint>

#include "platform/base/LineSettings.h"

namespace platform {

// What a COM port's line is doing.
struct PortFacts {
    bool attached = false;
    bool programmed = false;  // the system has programmed the line
    LineSettings line;        // as programmed
    std::uint64_t bytes = 0;  // received so far
    bool present = true;      // the device or connection is there
    bool ended = false;       // a replay has given its last byte, and the system took it
    bool operator==(const PortFacts&) const = default;
};

struct Frame {
    const std::uint8_t* cells;  // 80 x 25 x 2: CP437 character, then attribute
    int cursorColumn, cursorRow;
    bool monochrome;
    std::array<PortFacts, 4> ports;
};

}  // namespace platform
