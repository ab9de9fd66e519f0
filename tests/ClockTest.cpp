// The time of day the system reads moves on at the PC's timer tick, as on a
// PC; the rules the system counts in hundredths (the hex view's idle break,
// the protocol view's pause) hold on it, and the machine wakes only at the
// ticks while the system watches the clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/AnsichtTabelle.h"
#include "monitor/HexAnsicht.h"
#include "monitor/RcxProtokoll.h"
#include "platform/pc/TimerTick.h"
#include "shell/Einstellungen.h"
#include "shell/Hauptprogramm.h"
#include "tests/Pc.h"
#include "tests/ProtocolView.h"

namespace {

using platform::clockStepAt;
using platform::ClockSteps;

// Catches a tick rounded the wrong way, a step that is not the PC's 18.2 Hz
// one, and a last step of the day that runs past midnight.
TEST(TimerTick, StepsOfTheTimeOfDay) {
    struct Case {
        std::int64_t ns;  // since midnight
        std::int64_t from, to;
        int hundredths;  // the reading
    };
    const Case cases[] = {
        {0, 0, 54'926'000, 0},
        {54'925'999, 0, 54'926'000, 0},
        {54'926'000, 54'926'000, 109'851'000, 5},
        {1'000'000'000, 988'658'000, 1'043'583'000, 98},
        {1'318'210'000, 1'318'210'000, 1'373'136'000, 131},
        {platform::kDay - 1, 86'399'962'883'000, platform::kDay, 8'639'996},
    };
    for (const Case& c : cases) {
        const platform::ClockStep step = clockStepAt(c.ns, ClockSteps::TimerTick);
        EXPECT_EQ(step.from, c.from) << c.ns;
        EXPECT_EQ(step.to, c.to) << c.ns;
        const platform::TimeOfDay t = platform::timeOfDayAt(step.from);
        EXPECT_EQ(t.hour * 360000 + t.minute * 6000 + t.second * 100 + t.hundredth, c.hundredths) << c.ns;
    }
    // Every step of a day is one tick: 5 or 6 hundredths.
    for (std::int64_t ns = 0; ns < platform::kDay;) {
        const platform::ClockStep step = clockStepAt(ns, ClockSteps::TimerTick);
        ASSERT_GT(step.to, ns);
        const std::int64_t length = step.to - step.from;
        if (step.to < platform::kDay) {
            ASSERT_TRUE(length >= 54'925'000 && length <= 54'926'000) << ns;
        }
        ns = step.to;
    }
}

// The real main loop on the PC's clock, at the default line (2400 bit/s,
// 8O1), one second after midnight.
struct OnTheTick : testing::Test {
    test::Pc pc;
    void SetUp() override {
        pc.machine.setClockSteps(ClockSteps::TimerTick);
        pc.host.midnightOffset = 0;
        pc.startUp();
        pc.host.now = 1'000'000'000;
    }
    void TearDown() override { pc.shutDown(); }
    // Runs main-loop turns until `done` holds; gives the moments at which the
    // waits on the way ended.
    template <class Done>
    std::vector<std::int64_t> runUntil(Done done) {
        std::vector<std::int64_t> wakes;
        for (int turns = 0; !done() && turns < 100000; ++turns) {
            const int waits = pc.host.waits;
            Hauptschleifendurchlauf();
            if (pc.host.waits != waits) wakes.push_back(pc.host.now);
        }
        return wakes;
    }
};

// Catches a break that comes before the reading is more than 30 hundredths
// past the byte's (the reading at 0.98 s; 1.26 s reads 28 later, 1.31 s 33),
// and a machine that wakes at any tick before that, or between ticks.
TEST_F(OnTheTick, HexLineEndsAtTheFirstTickMoreThanThirtyHundredthsOn) {
    Einstellungen.Dekodieren = 0;
    pc.line.add({0x5A}, pc.host.now);
    runUntil([] { return ZeileOffen; });
    EXPECT_EQ(LetzteZeit, 98);
    const std::vector<std::int64_t> wakes = runUntil([] { return !ZeileOffen; });
    EXPECT_EQ(wakes, std::vector<std::int64_t>{1'318'210'000});
    EXPECT_EQ(pc.output(), std::vector<std::string>{"5A"});
}

// Once the line is broken the clock tells the hex view nothing till the next
// byte: catches a wake at the next tick for a clock nobody watches.
TEST_F(OnTheTick, AfterTheHexLineBreakOnlyTheNextByteWakes) {
    Einstellungen.Dekodieren = 0;
    pc.line.add({0x5A}, pc.host.now);
    runUntil([] { return ZeileOffen; });
    runUntil([] { return !ZeileOffen; });
    pc.line.add({0x5B}, 3'000'000'000);
    const std::vector<std::int64_t> wakes = runUntil([] { return ZeileOffen; });
    ASSERT_FALSE(wakes.empty());
    EXPECT_GE(wakes.front(), 3'000'000'000);
    EXPECT_EQ(pc.output(), (std::vector<std::string>{"5A", "5B"}));
}

// Catches a break that never comes when the 30 hundredths run past
// midnight (the byte at 23:59:59.7, the break at the first tick more than
// 30 hundredths after midnight, where the quiet counts from).
TEST_F(OnTheTick, HexLineBreakPastMidnightComes) {
    pc.host.midnightOffset = platform::kDay - 1'200'000'000;  // now is 23:59:59.80
    Einstellungen.Dekodieren = 0;
    pc.line.add({0x5A}, pc.host.now);
    runUntil([] { return ZeileOffen; });
    const std::vector<std::int64_t> wakes = runUntil([] { return !ZeileOffen; });
    ASSERT_FALSE(wakes.empty());
    EXPECT_EQ(wakes.back(), 1'529'553'000);
}

// A byte below the trigger level raises its interrupt at the UART's
// time-out (at 2400 bit/s 18 ms on); before the clock's next tick nothing the
// system sees tells that moment from the byte's, so it is shown without a
// wait. Catches a wake for every time-out.
TEST_F(OnTheTick, TimeOutBeforeTheTickComesWithoutAWait) {
    Einstellungen.Dekodieren = 0;
    pc.line.add({0x5A}, pc.host.now);
    const std::vector<std::int64_t> wakes = runUntil([] { return ZeileOffen; });
    EXPECT_TRUE(wakes.empty());
    EXPECT_EQ(pc.output(), std::vector<std::string>{"5A"});
}

// One whose time-out would come after the next tick (1.04 s) is waited for:
// the system reads the tick only once it has come. Catches line time run
// ahead past a tick.
TEST_F(OnTheTick, TimeOutAfterTheTickIsWaitedFor) {
    Einstellungen.Dekodieren = 0;
    pc.line.add({0x5A}, 1'030'000'000);
    runUntil([] { return ZeileOffen; });
    EXPECT_EQ(LetzteZeit, 104);
    EXPECT_GE(pc.host.now, 1'043'583'000);
}

// A byte a source holds for later (a replay's, the simulated bricks') is
// shown no sooner than it comes, though its time-out falls before the tick.
// Catches line time run ahead to bytes still to come.
TEST_F(OnTheTick, AByteForLaterIsNotShownBeforeItComes) {
    Einstellungen.Dekodieren = 0;
    pc.line.add({0x5A}, 1'010'000'000);
    runUntil([] { return ZeileOffen; });
    EXPECT_GE(pc.host.now, 1'010'000'000);
}

// A packet far longer than the FIFO comes in blocks of the trigger level (8
// characters, 37 ms at 2400 bit/s): a tick between two blocks reads at most
// 6 hundredths of quiet, never the pause (12), so the packet stays whole.
// Catches a pause rule that cuts a long transfer (the 417 bytes of a block
// of 200) on a clock of tick steps.
TEST_F(OnTheTick, ProtocolPauseKeepsALongPacketWhole) {
    Einstellungen.Dekodieren = 1;
    AnsichtWaehlen(*Protokollrahmen(1));
    test::Bytes data = {1, 0, 200, 0};
    for (int i = 0; i < 200; ++i) data.push_back(static_cast<std::uint8_t>(i));
    data.push_back(0);
    const test::Bytes transfer = test::packet(0x45, data);
    ASSERT_EQ(transfer.size(), 417u);
    pc.line.add(transfer, pc.host.now);
    runUntil([&] { return pc.output().size() == 1; });
    EXPECT_EQ(pc.output().front().rfind("Request $45", 0), 0u) << pc.output().front();
    // Two stray bytes at 5 s (the reading 4.99 s) end with the first tick
    // that reads more than the pause of quiet: 5.16 s (5.16).
    pc.line.add({0x12, 0x34}, 5'000'000'000);
    runUntil([&] { return pc.output().size() == 2; });
    EXPECT_EQ(pc.output()[1], "Noise: 12 34");
    EXPECT_EQ(pc.host.now, 5'162'988'000);
}

}  // namespace
