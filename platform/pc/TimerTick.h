// The time of day the system reads, as the PC's timer makes it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/Platform.h"
#include "platform/base/Clock.h"

namespace platform {

// The PC's timer: channel 0 of its 8253 divides 1193182 Hz by 65536, and at
// each of its interrupts (18.2 a second) the BIOS counts a tick since
// midnight. The time of day DOS gives is that count's: it moves on only at
// a tick, by 5 or 6 hundredths.
constexpr std::int64_t kTimerHz = 1'193'182;
constexpr std::int64_t kTimerDivisor = 65'536;

// The timer's input clocks up to `ns` since midnight. (In microseconds, so
// that a day's products stay far within 64 bits.)
constexpr std::int64_t timerClocksAt(std::int64_t ns) { return ns / 1000 * kTimerHz / 1'000'000; }
// The tick that `ns` (since midnight) falls in.
constexpr std::int64_t timerTickAt(std::int64_t ns) { return timerClocksAt(ns) / kTimerDivisor; }
// When tick `tick` begins, in nanoseconds since midnight (the first whole
// microsecond in it).
constexpr std::int64_t timerTickStart(std::int64_t tick) {
    const std::int64_t scaled = tick * kTimerDivisor * 1'000'000;
    return (scaled / kTimerHz + (scaled % kTimerHz != 0)) * 1000;
}

// How the time of day the system reads moves on: at the PC's timer tick, or
// every hundredth (a finer clock rounded down to hundredths).
enum class ClockSteps { TimerTick, Hundredth };

// The step of the time of day that `ns` (since midnight) falls in: from its
// start up to the next, in nanoseconds since midnight.
struct ClockStep {
    std::int64_t from, to;
};
constexpr ClockStep clockStepAt(std::int64_t ns, ClockSteps steps) {
    if (steps == ClockSteps::Hundredth) return {ns - ns % kHundredth, ns - ns % kHundredth + kHundredth};
    const std::int64_t tick = timerTickAt(ns);
    return {timerTickStart(tick), std::min(timerTickStart(tick + 1), kDay)};
}

// The time of day at `ns` since midnight, rounded down to hundredths.
constexpr TimeOfDay timeOfDayAt(std::int64_t ns) {
    const std::int64_t hundredths = ns / kHundredth;
    return {static_cast<std::uint8_t>(hundredths / 360000), static_cast<std::uint8_t>(hundredths / 6000 % 60),
            static_cast<std::uint8_t>(hundredths / 100 % 60), static_cast<std::uint8_t>(hundredths % 100)};
}

}  // namespace platform
