// Start-up, the main loop's key handling and every way out of the program.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "monitor/AnsichtTabelle.h"
#include "monitor/RcxGrundlagen.h"
#include "monitor/RcxProtokoll.h"
#include "platform/line/ArrivalStamps.h"
#include "serial/RingPuffer.h"
#include "serial/SchnittstellenIsr.h"
#include "shell/Einstellungen.h"
#include "shell/Hauptprogramm.h"
#include "tests/Pc.h"
#include "tests/RecordedNotices.h"
#include "ui/Konsole.h"

namespace {

constexpr std::uint8_t kVector = 8 + 4;  // COM1's interrupt line 4

struct MainLoop : testing::Test {
    test::Pc pc;
    platform::InterruptRoutine before = platform::getVector(kVector);

    // Runs turns until the quit flag is set; gives the number of turns.
    int turnsUntilQuit(int limit = 1000) {
        Beenden = false;
        for (int n = 1; n <= limit; ++n) {
            Hauptschleifendurchlauf();
            if (Beenden) return n;
        }
        return -1;
    }
};

// Catches Alt-X recognised from a plain key, or a scan code taken from the
// next ordinary key after a lone 0.
TEST_F(MainLoop, OnlyZeroFollowedByTheScanCodeOfAltXQuits) {
    struct Case {
        std::vector<std::uint8_t> keys;
        bool quits;
    };
    const Case cases[] = {
        {{0, 0x2D}, true},  {{'x'}, false},     {{'X'}, false},      {{0x2D}, false},
        {{0, 0x3B}, false}, {{0, 0x48}, false}, {{'S', 'H'}, false}, {{8}, false},
    };
    pc.startUp();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first key " << int(c.keys[0]));
        for (std::uint8_t k : c.keys) pc.machine.keys().push_back(k);
        Beenden = false;
        pc.turns(4);
        EXPECT_EQ(Beenden, c.quits);
        EXPECT_EQ(pc.row(5).substr(0, 20), std::string(20, ' '));  // no window opened
    }
}

TEST_F(MainLoop, LoneZeroIsDroppedAndTheNextKeyIsOrdinary) {
    pc.startUp();
    pc.type({0});
    pc.turns(3);
    pc.type({0x2D});  // '-' arrives later: it is not a scan code
    Beenden = false;
    pc.turns(3);
    EXPECT_FALSE(Beenden);
    EXPECT_TRUE(pc.machine.keys().empty());
}

TEST_F(MainLoop, OneKeyPerTurn) {
    pc.startUp();
    pc.type({'a', 'b', 8, 0, 0x2D});
    EXPECT_EQ(turnsUntilQuit(), 4);
}

// Catches a shut-down that empties the queue, skips the line end or leaves
// the handler in the vector.
TEST_F(MainLoop, AltXWithBytesWaitingShowsOneMoreAndRestoresTheVector) {
    pc.startUp();
    Einstellungen.Dekodieren = 0;
    for (std::uint8_t b : {0x11, 0x22, 0x33}) PufferSchreiben(Empfangspuffer, b);
    EXPECT_EQ(platform::getVector(kVector), &SchnittstellenIsr);
    pc.type({0, 0x2D});
    EXPECT_EQ(turnsUntilQuit(), 1);
    EXPECT_EQ(pc.shutDown(), 0);
    EXPECT_EQ(pc.output(), std::vector<std::string>{"11"});
    EXPECT_EQ(CursorZeile(), 2);  // one line end
    std::uint8_t rest;
    EXPECT_TRUE(ZeichenHolen(rest));
    EXPECT_EQ(rest, 0x22);
    EXPECT_EQ(platform::getVector(kVector), before);
    EXPECT_EQ(platform::exitProc, nullptr);  // the chain ran to its end
    EXPECT_TRUE(pc.machine.pic().imr() & 0x10);
}

TEST_F(MainLoop, MainBodyEndsWithZeroAfterAltX) {
    pc.type({0, 0x2D}, 3'000'000'000);
    EXPECT_EQ(pc.runMain(), 0);
    EXPECT_EQ(platform::getVector(kVector), before);
}

// Catches a break that skips the exit procedure or writes nothing.
TEST_F(MainLoop, CtrlBreakEndsWith255AfterCaretC) {
    pc.startUp();
    TextSchreiben("abc");
    pc.type({'q', 3});
    const int code = pc.ending([&] { pc.turns(5); });
    EXPECT_EQ(code, 255);
    EXPECT_EQ(pc.text(1, 2, 5), "abc^C");
    EXPECT_EQ(CursorZeile(), 3);  // the break's line end, then ExitProzedur's
    EXPECT_EQ(platform::getVector(kVector), before);
    EXPECT_TRUE(pc.machine.keys().empty());
}

TEST_F(MainLoop, FatalErrorAndTerminationSignalsRunTheExitProcedure) {
    for (int how : {0, SIGTERM, SIGHUP}) {
        test::Pc fresh;
        const platform::InterruptRoutine old = platform::getVector(kVector);
        fresh.startUp();
        int code;
        if (how == 0) {
            code = fresh.ending([&] { fresh.machine.endProgram(128 + SIGSEGV); });
            EXPECT_EQ(code, 128 + SIGSEGV);
        } else {
            fresh.host.signal = how;
            fresh.advanceMs(2);
            code = fresh.ending([&] { fresh.turns(3); });
            EXPECT_EQ(code, 128 + how);
        }
        EXPECT_EQ(platform::getVector(kVector), old);
        EXPECT_EQ(CursorZeile(), 2);
    }
}

TEST_F(MainLoop, ExitProcedureRunsBeforeTheRestOfTheChain) {
    static std::vector<int> order;
    order.clear();
    platform::exitProc = [] { order.push_back(1); };
    pc.startUp();
    EXPECT_EQ(VorigeExitProzedur != nullptr, true);
    pc.ending([] { platform::halt(3); });
    EXPECT_EQ(order, std::vector<int>{1});
    EXPECT_EQ(platform::getVector(kVector), before);
}

// Catches the look at the keys and signals lost when it fell due in an
// interrupt handler: under a flood the handler runs nearly all the time, and
// a SIGTERM or Alt-X waited for the rare look outside it.
TEST_F(MainLoop, LookThatFellDueInAHandlerComesRightAfterIt) {
    static test::Pc* running;
    running = &pc;
    pc.startUp();
    platform::setVector(kVector, [] {
        running->advanceMs(2);        // a long handler: the look at the host
        platform::portIn(0x3F8 + 5);  // falls due in it
        running->machine.pic().setLine(4, false);
        platform::portOut(0x20, 0x20);
    });
    pc.advanceMs(2);
    pc.machine.catchUp();  // a look outside, with nothing to see
    pc.host.signal = SIGTERM;
    pc.machine.pic().setLine(4, true);
    const int code = pc.ending([] {
        platform::keyWaiting();  // the handler runs, and the look falls due in it
        platform::keyWaiting();
    });
    platform::setVector(kVector, SchnittstellenIsr);
    EXPECT_EQ(code, 128 + SIGTERM);
}

// Catches a paste taken a look at a time with a wait in between: the keys
// the terminal still holds come as soon as the system has taken the last.
TEST_F(MainLoop, PasteIsTakenWithoutWaitsInBetween) {
    pc.host.keysPerLook = 16;
    std::vector<std::uint8_t> paste(1000, 'a');
    paste.insert(paste.end(), {0, 0x2D});
    pc.host.script.push_back({0, paste});
    EXPECT_EQ(pc.runMain(), 0);
    EXPECT_EQ(pc.host.waits, 0);
}

// The busy poll must not burn the host: after a few quiet checks the keyboard
// check waits, with no time-out when nothing is due.
TEST_F(MainLoop, QuietProgramWaitsWithoutTimeout) {
    pc.type({0, 0x2D}, 5'000'000'000);
    EXPECT_EQ(pc.runMain(), 0);
    EXPECT_GE(pc.host.waits, 1);
    EXPECT_LE(pc.host.waits, 2);
    EXPECT_EQ(pc.host.now, 5'000'000'000);
}

}  // namespace

namespace {

// The script line as a host device's: it has a descriptor (the test host
// finds every descriptor readable), a read stamps its bytes as a device's
// read does, and they may run ahead of the line's pace, as bytes a host read
// bunched up do.
struct DeviceLine : platform::HostLink {
    test::ScriptSource& script;
    std::vector<std::uint8_t> coming;  // what the first read from comingAt on finds
    std::int64_t comingAt = 0;
    platform::ArrivalStamps stamps;
    std::int64_t characterTime = 0;
    explicit DeviceLine(test::ScriptSource& s) : script(s) { script.slack = platform::kHostPaceSlack; }
    void service(std::int64_t now) override {
        if (coming.empty() || now < comingAt) return;
        stamps.read(static_cast<long>(coming.size()), now, characterTime);
        for (std::size_t i = 0; i < coming.size(); ++i)
            script.bytes.push_back({coming[i], 0, stamps.at(static_cast<long>(i))});
        coming.clear();
    }
    int fd() const override { return 99; }
    bool wantsInput() const override { return true; }
    std::size_t held() const override { return script.bytes.size(); }
};

// Standard output's text in plain mode, each line end a blank.
struct Printed : platform::Teletype {
    std::string text;
    void write(const std::uint8_t* c, int count, std::uint8_t) override {
        text.append(reinterpret_cast<const char*>(c), static_cast<std::size_t>(count));
    }
    void lineEnd() override { text += ' '; }
    void flush() override {}
};

struct QuietWait : testing::Test {
    test::Pc pc{false};
    DeviceLine device{pc.line};
    Printed printed;
    // The line's rate (0: the program's default).
    virtual std::int32_t baud() const { return 0; }
    void SetUp() override {
        pc.machine.attachPort(0, &pc.line, &device, platform::UartModel::U16550A);
        pc.machine.setTeletype(&printed);
        platform::StartSettings start;
        start.baud = baud();
        pc.machine.setStartSettings(start);
        pc.startUp();
        device.characterTime = pc.machine.uart(0)->characterTime();
        Einstellungen.Dekodieren = 0;
        arrive({});  // the quiet start
    }
    // `bytes` come in on the device `afterMs` from now, during a wait that
    // they end; then the program runs up to its next wait.
    void arrive(const std::vector<std::uint8_t>& bytes, double afterMs = 1) {
        device.coming = bytes;
        device.comingAt = pc.host.inputAt = pc.host.now + static_cast<std::int64_t>(afterMs * 1e6);
        do untilNextWait();
        while (!device.coming.empty());
    }
    void TearDown() override { pc.shutDown(); }
    // Runs turns up to the next wait; gives how many, and the wait's end.
    std::pair<int, std::int64_t> untilNextWait() {
        const int before = pc.host.waits;
        int turns = 0;
        while (pc.host.waits == before && turns < 100000) {
            Hauptschleifendurchlauf();
            ++turns;
        }
        return {turns, pc.host.lastWaitUntil};
    }
    // Runs the program until all that came in is shown.
    void showAll() {
        while (!pc.line.bytes.empty() || pc.machine.uart(0)->fifoCount() > 0 || !PufferLeer(Empfangspuffer))
            untilNextWait();
    }
    int bytesShown() const {
        int shown = 0;
        for (int y = 2; y <= 25; ++y)
            for (int x = 1; x < 80; x += 3) shown += pc.shownText(x, y, 2) == "5A";
        return shown;
    }
};

// A burst that came in bunched up goes from the UART to the receive queue in
// one interrupt, far more than a few quiet turns work off: the program waits
// only once all of it is on the screen (but what the UART holds below its
// trigger level, which its time-out brings), and then soon.
TEST_F(QuietWait, BurstTakenInOneInterruptIsShownWholeBeforeTheWait) {
    arrive(std::vector<std::uint8_t>(150, 0x5A));
    const int turns = untilNextWait().first;
    EXPECT_LT(turns, 150 + 64);  // not the 256 quiet turns of a blind count
    EXPECT_EQ(bytesShown() + pc.machine.uart(0)->fifoCount(), 150);
    EXPECT_GT(bytesShown(), 128);
}

struct QuietWaitFast : QuietWait {
    std::int32_t baud() const override { return 115200; }
};

// Catches bytes lost between a host read and the system's 255-byte receive
// queue: a read of more than the queue holds, worked off in one go, overfilled
// it while the main loop had shown only a part (a 417-byte packet through a
// pseudo-terminal showed 258 bytes). What came bunched up reaches the queue
// no faster than the main loop shows it; also at a fast rate, where what
// came over two frames' time is taken in one go.
void everyByteOfAReadOfAnySizeIsShownInOrder(QuietWait& t) {
    auto& pc = t.pc;
    std::string expected;
    const auto read = [&](int count, int seed) {
        std::vector<std::uint8_t> bytes(count);
        for (int i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
        for (std::uint8_t b : bytes) expected += HexZahl(b, 2) + " ";
        t.arrive(bytes);
    };
    for (const int size : {255, 256, 257, 417, 1000, 4096}) {
        for (const double quietMs : {1.0, 3000.0}) {
            pc.advanceMs(quietMs);
            read(3, 0);  // opens a hex line
            read(size, size);
            t.showAll();
        }
    }
    std::string shown;
    for (char c : t.printed.text)
        if (c != ' ' || (!shown.empty() && shown.back() != ' ')) shown += c;
    if (!shown.empty() && shown.back() != ' ') shown += ' ';
    EXPECT_EQ(shown, expected);
}

TEST_F(QuietWait, EveryByteOfAReadOfAnySizeIsShownInOrder) { everyByteOfAReadOfAnySizeIsShownInOrder(*this); }
TEST_F(QuietWaitFast, EveryByteOfAReadOfAnySizeIsShownInOrder) { everyByteOfAReadOfAnySizeIsShownInOrder(*this); }

// Catches a notice that guesses why the display ran behind ("stopped or too
// busy" after a server had sent what it held during an outage): it names
// what the machine knows, and where the program was neither stopped nor held
// up, only the source can have delivered the bytes late.
TEST_F(QuietWait, BehindNoticeNamesWhatHeldTheBytesBack) {
    test::RecordedNotices board;
    struct Case {
        const char* why;
        std::function<void()> meanwhile;  // while the bytes come in
    };
    const Case cases[] = {
        {"the program was stopped", [&] { pc.machine.programPaused(true); }},
        {"the program was held up", [&] { pc.advanceMs(1500), Hauptschleifendurchlauf(); }},  // a write blocked
        {"the source delivered bytes late", [] {}},  // the program waited for them all along
    };
    for (const Case& c : cases) {
        arrive({1, 2, 3});
        showAll();
        board.texts.clear();
        c.meanwhile();
        // 900 bytes in one read: 4 s on the line, 2 s after the read before.
        arrive(std::vector<std::uint8_t>(900, 0x5A), 2000);
        showAll();
        ASSERT_EQ(board.texts.size(), 1u) << c.why;
        const std::string& text = board.texts[0];
        EXPECT_EQ(text.rfind("COM1: the display ran ", 0), 0u) << text;
        EXPECT_NE(text.find(std::string(" behind the line (") + c.why + "); it has caught up"), std::string::npos)
            << text;
    }
}

// Catches a backlog paced at the line's rate behind the read: the display
// would stay behind the line by what piled up. 60 packets that came faster
// than the line carries them (from a pseudo-terminal, or a server that held
// them) while the program was stopped for a second are worked off by turns
// of the main loop, on one stretch of its clock.
TEST_F(QuietWait, BacklogAfterAStopIsWorkedOffByTurnsNotPaced) {
    arrive({1, 2, 3});
    showAll();
    pc.advanceMs(1000);  // stopped; then a SIGCONT, and the read of what piled up
    pc.machine.programPaused(true);
    constexpr int kBacklog = 60 * 9;  // 2.5 s on the line
    arrive(std::vector<std::uint8_t>(kBacklog, 0x5A));
    // The clock when the turns began that showed the last of them (turns
    // take no time on it; waits do).
    const std::int64_t cameIn = pc.host.now;
    std::int64_t shownFrom = cameIn;
    for (int wait = 0; wait < 1000 && bytesShown() < kBacklog; ++wait) {
        shownFrom = pc.host.now;
        untilNextWait();
    }
    EXPECT_EQ(bytesShown(), kBacklog);
    EXPECT_LT(shownFrom - cameIn, kBacklog * device.characterTime / 10);  // paced: 1.5 s more
}

// A burst after a wait, while a hex line is still open, reaches the receive
// queue at the clock read that follows the turn's own (empty) take, not at a
// keyboard check. Catches the count of bytes still to show one short then: a
// replay whose last stretch came so ended before its last byte was shown.
TEST_F(QuietWait, ReplayEndsOnlyOnceABurstAfterAnOpenLineIsShownWhole) {
    arrive({0x5A, 0x5A});
    // The UART's time-out brings them; no wait after that (the next would
    // last to the line's break).
    for (int turns = 0; turns < 1000 && pc.text(1, 2, 5) != "5A 5A"; ++turns) Hauptschleifendurchlauf();
    ASSERT_EQ(pc.text(1, 2, 5), "5A 5A");
    arrive(std::vector<std::uint8_t>(60, 0x5A));  // and the turn of that wait takes them from the UART
    ASSERT_EQ(pc.machine.uart(0)->fifoCount() + pc.line.bytes.size(), 0u);
    pc.line.ends = true;
    pc.machine.endWhenSourcesFinish(true);
    EXPECT_EQ(pc.ending([&] { untilNextWait(); }), 0);
    EXPECT_EQ(bytesShown(), 62);
}

// Input that comes again within a window of the last is gathered: on a
// screen the wait lasts to the next frame's slot (one wake a frame); where a
// frame may go out at once, the window alone (a frame interval) counts.
TEST_F(QuietWait, GatheringLastsToTheFrameSlot) {
    constexpr std::int64_t kWindow = platform::kGatherWindow;  // the window alone
    for (const std::int64_t slotAfter : {40'000'000LL, 0LL}) {
        arrive(std::vector<std::uint8_t>(40, 0x5A));
        arrive(std::vector<std::uint8_t>(40, 0x5A));  // 1 ms later: input flows
        const std::int64_t woke = pc.host.now;
        pc.host.slot = slotAfter ? woke + slotAfter : platform::kLongAgo;
        EXPECT_EQ(untilNextWait().second, woke + std::max<std::int64_t>(slotAfter, kWindow)) << slotAfter;
        pc.host.slot = platform::kLongAgo;
    }
}

// A packet that comes on its own (at 2 ms) is worked off at once, and the
// next wait is for whatever comes next: here the open hex line's break, at
// the clock's first step more than 30 hundredths after the packet (310 ms);
// before it the clock changes nothing the system shows. Catches a window of
// gathering after every packet (a second wake a packet, at 18.7 ms), and a
// wake at every step of the clock while the line is open.
TEST_F(QuietWait, InputOnItsOwnIsNotGathered) {
    arrive(std::vector<std::uint8_t>(9, 0x5A));
    pc.host.inputAt = pc.host.now + 50'000'000;
    EXPECT_EQ(untilNextWait().second, 310'000'000);
    EXPECT_EQ(bytesShown(), 9);
}

// A set-message packet that the protocol view has shown whole leaves nothing
// that a pause of the line would end: the next wait is for whatever comes
// next. Catches a view that watches the clock after every packet (a wake at
// every timer tick until its pause is over).
TEST_F(QuietWait, ProtocolViewWatchesNoClockOnceAPacketIsShown) {
    Einstellungen.Dekodieren = 1;
    AnsichtWaehlen(*Protokollrahmen(1));
    arrive({0x55, 0xFF, 0x00, 0xF7, 0x08, 0x81, 0x7E, 0x78, 0x87});
    pc.host.inputAt = pc.host.now + 50'000'000;
    EXPECT_EQ(untilNextWait().second, platform::kNever);
    EXPECT_EQ(printed.text, "Message from Master: $81 -> Motor ABC  Off,  Geschwindigkeit = 1. ");
}

// Single bytes that keep coming a few milliseconds apart are gathered too.
// Catches a wake for every byte of a trickle.
TEST_F(QuietWait, ATrickleOfSmallReadsIsGathered) {
    arrive({0x5A});
    arrive({0x5A}, 4);
    arrive({0x5A}, 4);
    const std::int64_t woke = pc.host.now;
    EXPECT_EQ(untilNextWait().second, woke + platform::kGatherWindow);
}

// Packets a dozen milliseconds apart bring less than a FIFO's worth in a
// window: the wait after a packet's first piece is no window of gathering,
// so its last piece is read as it comes. (Decoding on: no clock step ends
// the waits.) Catches a line held back a window by the piece before it.
TEST_F(QuietWait, InputAtAWalkingPaceIsNotGathered) {
    Einstellungen.Dekodieren = 1;
    arrive(std::vector<std::uint8_t>(9, 0x5A));
    arrive(std::vector<std::uint8_t>(8, 0x5A), 12);
    pc.host.inputAt = pc.host.now + 1'000'000;
    EXPECT_EQ(untilNextWait().second, platform::kNever);
}

// Settings from the command line replace the defaults before the UART is
// programmed; without any, nothing changes.
TEST(StartSettings, TakenOverRightAfterTheDefaults) {
    test::Pc pc;
    platform::StartSettings start;
    start.decode = 0;
    start.strict = 1;
    start.baud = 9600;
    start.dataBits = 7;
    start.parity = 3;
    start.stopBits = 2;
    pc.machine.setStartSettings(start);
    pc.startUp();
    EXPECT_EQ(Einstellungen.Dekodieren, 0);
    EXPECT_EQ(Einstellungen.NurMit55, 1);
    EXPECT_EQ(Einstellungen.Baudrate, 9600);
    EXPECT_EQ(Einstellungen.BaudIndex, 10);
    const platform::LineSettings line = pc.machine.uart(0)->lineSettings();
    EXPECT_EQ(line.baud, 9600u);
    EXPECT_EQ(line.dataBits, 7);
    EXPECT_EQ(line.parity, platform::Parity::Mark);
    EXPECT_EQ(line.stopBits, 2);
}

TEST(StartSettings, AnotherLineReceivesNothingButIsHooked) {
    test::Pc pc;
    platform::StartSettings start;
    start.irq = 5;
    pc.machine.setStartSettings(start);
    pc.startUp();
    EXPECT_EQ(platform::getVector(8 + 5), &SchnittstellenIsr);
    EXPECT_FALSE(pc.machine.pic().imr() & 0x20);
}

}  // namespace
