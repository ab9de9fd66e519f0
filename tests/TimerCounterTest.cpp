// The PC's timer as a program reads it: the BIOS's tick count and counter
// 0 of the 8254, latched or read back, give the time of day to the
// millisecond.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/Platform.h"
#include "tests/Pc.h"

namespace {

// The time of day to the millisecond, as a program reads the timer: the
// BIOS's tick count and counter 0 read back (mode 3 counts down by two from
// 65536 twice a tick, its output high in the first half); a tick that
// passes while the counter is read makes the reading start again.
std::int64_t timerMilliseconds() {
    const auto ticks = [] { return platform::biosWord(0x6C) | std::uint32_t{platform::biosWord(0x6E)} << 16; };
    std::uint32_t tick;
    std::uint8_t status, low, high;
    do {
        tick = ticks();
        platform::portOut(0x43, 0xC2);
        status = platform::portIn(0x40);
        low = platform::portIn(0x40);
        high = platform::portIn(0x40);
    } while (tick != ticks());
    const std::int64_t count = (low | high << 8) ? (low | high << 8) : 65536;
    const std::int64_t clocks = tick * 65536LL + (status & 0x80 ? 0 : 32768) + (65536 - count) / 2;
    return clocks * 1000 / 1'193'182;
}

constexpr std::int64_t kMs = 1'000'000;                              // ns
constexpr std::int64_t kTick = 65536LL * 1'000'000'000 / 1'193'182;  // ns a timer tick lasts

// Catches a count read in the wrong half of the square wave (a jump of half
// a tick), a tick count out of step with the count, and the count's bytes
// in the wrong order.
TEST(TimerCounter, TicksAndCountGiveTheMillisecond) {
    // Moments after noon, in ns: the start, early and late in a tick, both
    // halves of its square wave, the next tick, an hour on.
    const std::int64_t moments[] = {
        0, 300'000, kTick / 2 - kMs, kTick / 2 + kMs, kTick - 200'000, kTick + kMs, 3600LL * 1'000'000'000 + 7 * kMs};
    for (std::int64_t at : moments) {
        test::Pc pc;
        pc.host.now = at;
        const std::int64_t local = (12LL * 3600 * 1'000'000'000 + at) / kMs;
        EXPECT_NEAR(timerMilliseconds(), local, 1) << at;
    }
}

// Catches a latch that does not hold its count while time goes on, and a
// running count that does not run down.
TEST(TimerCounter, ALatchedCountHoldsWhileTheCounterRunsOn) {
    test::Pc pc;
    const auto count = [] { return platform::portIn(0x40) | platform::portIn(0x40) << 8; };
    platform::portOut(0x43, 0x00);  // latch counter 0
    pc.host.now += 5 * kMs;
    const int latched = count();
    const int running = count();
    EXPECT_GT(latched, running);  // mode 3 counts down by two a clock
    EXPECT_NEAR(latched - running, 2 * 5 * 1193, 4);
}

}  // namespace
