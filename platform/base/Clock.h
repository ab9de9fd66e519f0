// Moments on the machine's clock: nanoseconds of the host's monotonic clock
// (a virtual clock in tests).
#pragma once

#include <cstdint>

namespace platform {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
// The time of day's finest step.
constexpr std::int64_t kHundredth = kNsPerSecond / 100;
constexpr std::int64_t kDay = 24 * 3600 * kNsPerSecond;
// While input flows it is gathered for a window this long after each wake:
// at most 60 wake-ups a second, and a reader of --plain sees each line
// within it.
constexpr std::int64_t kGatherWindow = kNsPerSecond / 60;
// A screen that changes steadily shows at most 30 frames a second; the first
// change after a quiet frame goes out at once.
constexpr std::int64_t kFrameInterval = kNsPerSecond / 30;
// A moment that never comes: no time-out, nothing due.
constexpr std::int64_t kNever = INT64_MAX;
// A moment long before the program started, far enough from both ends that
// `now - kLongAgo` cannot overflow: "has not happened yet".
constexpr std::int64_t kLongAgo = INT64_MIN / 2;

// The time of day behind the machine's clock, for a capture's stamps: the
// real-time clock, or a replayed capture's own.
class WallClock {
public:
    virtual ~WallClock() = default;
    // Nanoseconds since the epoch at machine moment `now`.
    virtual std::int64_t realTime(std::int64_t now) = 0;
};

}  // namespace platform
