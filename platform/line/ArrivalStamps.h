// When the bytes of one host read came in on the line.
//
// The bytes of one read came in one after the other at line speed before it:
// the last one just now, each earlier one a character time earlier, but none
// before the last read. So a burst is taken in one go, as it arrived, and a
// backlog that piled up while the program was stopped shows how old it is.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/base/Clock.h"

namespace platform {

// How far the UART may run ahead of the line's pace with bytes that came in
// bunched up, in characters; what came earlier is worked off a byte a turn.
// (At fast rates the pacer makes it at least two frames' time, so what one
// wake gathered is taken in one go; the machine never lets a burst taken in
// one go overfill the receive queue before the main loop has shown a byte.)
constexpr int kHostPaceSlack = 128;

class ArrivalStamps {
public:
    // A read of `count` bytes at `now`, one character time `ct` apart.
    void read(long count, std::int64_t now, std::int64_t ct) {
        since_ = last_ == kLongAgo ? now : last_;  // what waited before the first look is new
        last_ = now;
        count_ = count;
        ct_ = ct;
    }
    // The moment byte `index` of that read came in.
    std::int64_t at(long index) const { return std::max(since_, last_ - (count_ - 1 - index) * ct_); }

private:
    std::int64_t last_ = kLongAgo, since_ = 0, ct_ = 0;
    long count_ = 0;
};

}  // namespace platform
