// The protocol view: RCX packets framed by the protocol's rules, each named
// in one line; damaged packets and noise shown as such, no byte lost.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <regex>
#include <sstream>
#include <string>

#include "monitor/HexAnsicht.h"
#include "monitor/RcxGrundlagen.h"
#include "monitor/RcxProtokoll.h"
#include "shell/Einstellungen.h"
#include "tests/Pc.h"
#include "tests/ProtocolView.h"
#include "ui/Konsole.h"

namespace {

using test::Bytes, test::bytesOf, test::hex, test::packet, test::Protocol;

// Catches a wrong length, name, argument or result for each kind of packet,
// and a reply taken for a request (reply opcodes share values with requests).
TEST_F(Protocol, PacketsGiveTheirLines) {
    struct Case {
        const char* bytes;  // one or more packets, in hex
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // The checked example packets.
        {"55 FF 00 10 EF 10 EF 55 FF 00 EF 10 EF 10", {"Request $10 Alive", "Reply $EF Alive: ok (0 ms)"}},
        {"55 FF 00 18 E7 18 E7 55 FF 00 E7 18 E7 18", {"Request $18 Alive", "Reply $E7 Alive: ok (0 ms)"}},
        {"55 FF 00 13 EC 01 FE 02 FD 07 F8 1D E2 55 FF 00 EC 13 EC 13",
         {"Request $13 Set motor power: A, power 7", "Reply $EC Set motor power: ok (0 ms)"}},
        {"55 FF 00 51 AE 05 FA 56 A9", {"Request $51 Play sound: fast upward sweep"}},
        {"55 FF 00 D2 2D 00 FF 08 F7 DA 25", {"Request $D2 Remote: Motor A fwd"}},
        {"55 FF 00 D2 2D 00 FF 00 FF D2 2D", {"Request $D2 Remote: all buttons released"}},
        {"55 FF 00 21 DE 81 7E A2 5D", {"Request $21 Set motor on/off: A on"}},
        {"55 FF 00 15 EA 01 FE 03 FC 05 FA 07 F8 0B F4 30 CF "
         "55 FF 00 EA 15 00 FF 03 FC 00 FF 01 FE 00 FF 03 FC 00 FF 09 F6 FA 05",
         {"Request $15 Get versions: key 01 03 05 07 0B", "Reply $EA Get versions: ROM 3.1, firmware 3.9 (0 ms)"}},
        {"55 FF 00 30 CF 30 CF 55 FF 00 CF 30 28 D7 23 DC 1A E5",
         {"Request $30 Get battery power", "Reply $CF Get battery power: battery 9.00 V (0 ms)"}},
        {"55 FF 00 12 ED 09 F6 00 FF 1B E4 55 FF 00 ED 12 2A D5 00 FF 17 E8",
         {"Request $12 Get value: sensor 1 value", "Reply $ED Get value: sensor 1 value = 42 (0 ms)"}},
        {"55 FF 00 91 6E 04 FB 95 6A 55 FF 00 6E 91 6E 91",
         {"Request $91 Set program number: program 5", "Reply $6E Set program number: ok (0 ms)"}},
        {"55 FF 00 25 DA 00 FF 00 FF 00 FF 04 FB 00 FF 29 D6 55 FF 00 DA 25 00 FF DA 25",
         {"Request $25 Start task download: task 0, 4 bytes", "Reply $DA Start task download: ok (0 ms)"}},
        {"55 FF 00 45 BA 00 FF 00 FF 04 FB 00 FF 51 AE 01 FE 27 D8 81 7E FA 05 3D C2 55 FF 00 BA 45 00 FF BA 45",
         {"Request $45 Transfer data: block 0 (last), 4 bytes: 51 01 27 81", "Reply $BA Transfer data: ok (0 ms)"}},
        {"55 FF 00 A5 5A 4C B3 45 BA 47 B8 4F B0 AE 51 7A 85", {"Request $A5 Unlock firmware: key 4C 45 47 4F AE"}},
        // A set-message gives the set-message framing's own lines.
        {"55 FF 00 F7 08 0D F2 04 FB", {"Message from Slave: $0D -> Sensor S1 = 1, S2 = 0, S3 = 1."}},
        {"55 FF 00 F7 08 97 68 8E 71", {"Message from Master: $97 -> Motor ABC  Fwd,  Geschwindigkeit = 7."}},
        {"55 FF 00 F7 08 12 ED 09 F6", {"Request $F7 Set message: 18 ($12)"}},
        {"55 FF 00 F7 08 0D F3 04 FB", {"Fehler in Message $0D !"}},
        // The same opcode byte twice is a retransmission; the other form is not.
        {"55 FF 00 51 AE 01 FE 52 AD 55 FF 00 51 AE 01 FE 52 AD 55 FF 00 59 A6 01 FE 5A A5",
         {"Request $51 Play sound: double beep", "Request $51 Play sound (repeated): double beep",
          "Request $59 Play sound: double beep"}},
        // A reply needs its request: the same byte after another request is one.
        {"55 FF 00 10 EF 10 EF 55 FF 00 B2 4D B2 4D",
         {"Request $10 Alive", "Request $B2 unknown: 2 bytes fewer than it takes"}},
    };
    for (const Case& c : cases) {
        fresh();
        feed(hex(c.bytes));
        pause();
        EXPECT_EQ(shown(), c.lines) << c.bytes;
    }
}

// Catches results read with the wrong byte order, or status codes that mean
// more than the facts say.
TEST_F(Protocol, RepliesAndArgumentsReadTheirValues) {
    struct Case {
        std::uint8_t request;
        Bytes requestData, replyData;
        std::string requestLine, replyLine;
    };
    const Case cases[] = {
        {0x1A,
         {0x09, 0x02},
         {0xFE, 0xFF},
         "Request $1A Get value: sensor 3 value",
         "Reply $E5 Get value: sensor 3 value = -2 (0 ms)"},
        {0x38, {}, {0xB8, 0x19}, "Request $38 Get battery power", "Reply $C7 Get battery power: battery 6.58 V (0 ms)"},
        {0x2D,
         {0, 3, 0, 10, 0},
         {1},
         "Request $2D Start task download: task 3, 10 bytes",
         "Reply $D2 Start task download: not enough memory (0 ms)"},
        {0x35,
         {0, 9, 0, 4, 0},
         {2},
         "Request $35 Start subroutine download: subroutine 9, 4 bytes",
         "Reply $CA Start subroutine download: number out of range (0 ms)"},
        {0x4D,
         {1, 0, 2, 0, 0x10, 0x20, 0x30},
         {3},
         "Request $4D Transfer data: block 1, 2 bytes: 10 20",
         "Reply $B2 Transfer data: status 03 (0 ms)"},
        {0x20,
         {},
         Bytes(188, 0),
         "Request $20 Get memory map",
         "Reply $DF Get memory map: memory map, 188 bytes (0 ms)"},
        {0xAD,
         {0x4C, 0x45, 0x47, 0x4F, 0xAE},
         {'J', 'u', 's', 't', ' ', 'a', ' ', 'b', 'i', 't', ' ', 'o', 'f',
          'f', ' ', 't', 'h', 'e', ' ', 'b', 'l', 'o', 'c', 'k', '!'},
         "Request $AD Unlock firmware: key 4C 45 47 4F AE",
         "Reply $52 Unlock firmware: \"Just a bit off the block!\" (0 ms)"},
        {0x1D,
         {1, 3, 5, 7, 11},
         {0, 3, 0, 1, 0, 0, 0, 0},
         "Request $1D Get versions: key 01 03 05 07 0B",
         "Reply $E2 Get versions: ROM 3.1, firmware none (0 ms)"},
        {0x32, {0, 1}, {}, "Request $32 Set sensor type: sensor 1, touch", "Reply $CD Set sensor type: ok (0 ms)"},
        {0x42,
         {2, 0xE0},
         {},
         "Request $42 Set sensor mode: sensor 3, angle, slope 0",
         "Reply $BD Set sensor mode: ok (0 ms)"},
        {0xE1, {0x82}, {}, "Request $E1 Set motor direction: B forward", "Reply $1E Set motor direction: ok (0 ms)"},
        {0x21, {0x45}, {}, "Request $21 Set motor on/off: A C off", "Reply $DE Set motor on/off: ok (0 ms)"},
        {0x14,
         {3, 2, 0x2C, 0x01},
         {},
         "Request $14 Set variable: variable 3, constant 300",
         "Reply $EB Set variable: ok (0 ms)"},
        {0x23, {0xB8, 0x01, 50}, {}, "Request $23 Play tone: 440 Hz, 500 ms", "Reply $DC Play tone: ok (0 ms)"},
        {0x22, {13, 5}, {}, "Request $22 Set time: 13:05", "Reply $DD Set time: ok (0 ms)"},
        {0x33, {2, 1, 0}, {}, "Request $33 Set display: sensor 1", "Reply $CC Set display: ok (0 ms)"},
        {0x71, {0}, {}, "Request $71 Start task: task 0", "Reply $8E Start task: ok (0 ms)"},
        {0xB1, {0}, {}, "Request $B1 Set power-down delay: never", "Reply $4E Set power-down delay: ok (0 ms)"},
        {0x52, {0, 0}, {}, "Request $52 Set datalog size: 0 entries", "Reply $AD Set datalog size: ok (0 ms)"},
        {0x97, {1}, {}, "Request $97 Increment counter: counter 1", "Reply $68 Increment counter: ok (0 ms)"},
        {0x03, {2, 1, 0}, {}, "Request $03 Trigger events: events 0", "Reply $FC Trigger events: ok (0 ms)"},
    };
    for (const Case& c : cases) {
        fresh();
        feed(packet(c.request, c.requestData));
        feed(packet(static_cast<std::uint8_t>(~c.request), c.replyData));
        EXPECT_EQ(shown(), (std::vector<std::string>{c.requestLine, c.replyLine})) << c.requestLine;
    }
}

// Catches a remote button read from the wrong byte or bit.
TEST_F(Protocol, RemoteNamesItsButtons) {
    struct Case {
        std::uint8_t b1, b2;
        const char* words;
    };
    const Case cases[] = {
        {0x00, 0x01, "Message 1"},          {0x00, 0x09, "Message 1, Motor A fwd"},
        {0x01, 0x00, "Motor C rev"},        {0x02, 0x00, "Program 1"},
        {0x20, 0x00, "Program 5"},          {0x40, 0x00, "Stop"},
        {0x80, 0x80, "Sound, Motor B rev"}, {0x00, 0x60, "Motor C fwd, Motor A rev"},
    };
    for (const Case& c : cases) {
        fresh();
        feed(packet(0xD2, {c.b1, c.b2}));
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_EQ(shown()[0], std::string("Request $D2 Remote: ") + c.words);
    }
}

// Catches damaged packets passed as good, the wrong pair blamed, bytes lost
// or shown twice around a fault, and noise swallowed.
TEST_F(Protocol, DamagedPacketsAndNoiseAreShownWithTheirBytes) {
    const Bytes power = hex("55 FF 00 13 EC 01 FE 02 FD 07 F8 1D E2");
    // A wrong complement at each pair: the line names the pair, and the rest
    // of the packet follows as noise.
    for (int pair = 1; pair <= 5; ++pair) {
        fresh();
        Bytes bad = power;
        bad[3 + 2 * (pair - 1) + 1] ^= 0x10;
        feed(bad);
        pause();
        const auto lines = shown();
        ASSERT_GE(lines.size(), 1u) << pair;
        EXPECT_NE(lines[0].find("Damaged: pair " + std::to_string(pair) + " "), std::string::npos) << lines[0];
    }
    struct Case {
        const char* what;
        const char* bytes;
        bool strict;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"wrong checksum",
         "55 FF 00 13 EC 01 FE 02 FD 07 F8 1C E3",
         false,
         {"Damaged: checksum 1C, expected 1D: 55 FF 00 13 EC 01 FE 02 FD 07 F8 1C E3"}},
        {"cut short, then a pause",
         "55 FF 00 13 EC 01 FE 02",
         false,
         {"Damaged: cut short after 8 of 13 bytes: 55 FF 00 13 EC 01 FE 02"}},
        {"cut short, then the next header",
         "55 FF 00 13 EC 01 FE 55 FF 00 10 EF 10 EF",
         false,
         {"Damaged: cut short after 7 of 13 bytes: 55 FF 00 13 EC 01 FE", "Request $10 Alive"}},
        {"cut short in a pair, then the next header",
         "55 FF 00 13 EC 01 FE 02 55 FF 00 10 EF 10 EF",
         false,
         {"Damaged: cut short after 8 of 13 bytes: 55 FF 00 13 EC 01 FE 02", "Request $10 Alive"}},
        {"noise between packets",
         "10 EF 55 FF 00 10 EF 10 EF 01 02 03",
         false,
         {"Noise: 10 EF", "Request $10 Alive", "Noise: 01 02 03"}},
        {"a lone keep-alive", "FF", false, {"Keep-alive: FF"}},
        {"a keep-alive between packets",
         "55 FF 00 10 EF 10 EF FF 55 FF 00 10 EF 10 EF",
         false,
         {"Request $10 Alive", "Keep-alive: FF", "Request $10 Alive (repeated)"}},
        {"the tower wake-up",
         "10 FE 10 FE 55 FF 00 10 EF 10 EF",
         false,
         {"Tower wake-up: 10 FE 10 FE", "Request $10 Alive"}},
        {"the tower wake-up after its keep-alive", "FF 10 FE 10 FE", false, {"Tower wake-up: FF 10 FE 10 FE"}},
        {"two keep-alives are noise", "FF FF", false, {"Noise: FF FF"}},
        {"half a wake-up is noise", "10 FE", false, {"Noise: 10 FE"}},
        {"lost 0x55, tolerant", "FF 00 10 EF 10 EF", false, {"Request $10 Alive"}},
        {"lost 0x55, strict", "FF 00 10 EF 10 EF", true, {"Noise: FF 00 10 EF 10 EF"}},
        {"a header that fails", "55 FF 12 55 FF 00 10 EF 10 EF", false, {"Noise: 55 FF 12", "Request $10 Alive"}},
        {"an unknown opcode, ended by its chain",
         "55 FF 00 0F F0 11 EE 20 DF 55 FF 00 10 EF 10 EF",
         false,
         {"Request $0F unknown: 11", "Request $10 Alive"}},
        {"an unknown opcode, ended by a pause", "55 FF 00 0F F0 11 EE 20 DF", false, {"Request $0F unknown: 11"}},
    };
    for (const Case& c : cases) {
        fresh();
        Einstellungen.NurMit55 = c.strict;
        feed(hex(c.bytes));
        pause();
        EXPECT_EQ(shown(), c.lines) << c.what;
    }
}

// Catches frames whose pairs all hold but whose length is not the opcode's
// taken for damage (and their rest for noise), a reply after a damaged
// request taken for a request, a reply's header counted into the request
// before it, and the second of two replies to a retried request taken for
// a request.
TEST_F(Protocol, FramesOfAnotherLengthAndRepliesAfterDamageKeepTheirFooting) {
    struct Case {
        const char* what;
        const char* bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a data byte more (nqc -raw 510304)",
         "55 FF 00 51 AE 03 FC 04 FB 58 A7 55 FF 00 AE 51 AE 51",
         {"Request $51 Play sound: upward sweep, 1 byte more than it takes: 04", "Reply $AE Play sound: ok (0 ms)"}},
        {"a data byte fewer (nqc -raw 1234)",
         "55 FF 00 12 ED 34 CB 46 B9 55 FF 00 ED 12 2A D5 00 FF 17 E8",
         {"Request $12 Get value: 1 byte fewer than it takes: 34", "Reply $ED Get value: value 42 (0 ms)"}},
        {"no data, retried, both answered (nqc -raw 5A)",
         "55 FF 00 5A A5 5A A5 55 FF 00 5A A5 5A A5 55 FF 00 A5 5A A5 5A 55 FF 00 A5 5A A5 5A",
         {"Request $5A Set datalog size: 2 bytes fewer than it takes",
          "Request $5A Set datalog size (repeated): 2 bytes fewer than it takes",
          "Reply $A5 Set datalog size: ok (0 ms)", "Reply $A5 Set datalog size: ok (0 ms)"}},
        {"a wrong checksum, then the reply",
         "55 FF 00 13 EC 01 FE 02 FD 07 F8 1C E3 55 FF 00 EC 13 EC 13",
         {"Damaged: checksum 1C, expected 1D: 55 FF 00 13 EC 01 FE 02 FD 07 F8 1C E3",
          "Reply $EC Set motor power: ok (0 ms)"}},
        {"a broken pair, then the reply",
         "55 FF 00 13 EC 01 FE 02 FD 07 F9 1D E2 55 FF 00 EC 13 EC 13",
         {"Damaged: pair 4 (07 F9) is no complement pair: 55 FF 00 13 EC 01 FE 02 FD", "Noise: 07 F9 1D E2",
          "Reply $EC Set motor power: ok (0 ms)"}},
        {"past the rule, no checksum fits",
         "55 FF 00 51 AE 03 FC 04 FB 00 FF",
         {"Damaged: checksum 04, expected 54: 55 FF 00 51 AE 03 FC 04 FB", "Noise: 00 FF"}},
        {"a reply's opcode that is a request of the request's length",
         "55 FF 00 2D D2 00 FF 03 FC 00 FF 0A F5 00 FF 3B C4 55 FF 00 D2 2D 00 FF 08 F7 DA 25",
         {"Damaged: checksum 3B, expected 3A: 55 FF 00 2D D2 00 FF 03 FC 00 ... (17 bytes)",
          "Request $D2 Remote: Motor A fwd"}},
    };
    for (const Case& c : cases) {
        fresh();
        feed(hex(c.bytes));
        pause();
        EXPECT_EQ(shown(), c.lines) << c.what;
    }
}

// Catches "(repeated)" on a request that comes again long after the last
// one (the next run of a tool), and a retry within a retry's time missed.
TEST_F(Protocol, RepeatedOnlyWithinARetrysTime) {
    const Bytes alive = hex("55 FF 00 10 EF 10 EF"), reply = hex("55 FF 00 EF 10 EF 10");
    feed(alive);
    pc->advanceMs(1500);
    feed(alive);
    feed(reply);
    pc->advanceMs(2500);
    feed(alive);
    EXPECT_EQ(shown(), (std::vector<std::string>{"Request $10 Alive", "Request $10 Alive (repeated)",
                                                 "Reply $EF Alive: ok (0 ms)", "Request $10 Alive"}));
}

// Catches a reply's time taken from the time of day: a reply 25 hours late
// gave "(3600000 ms)", one after the clock was set back 4 s "(86396030 ms)",
// and a retry's window was opened by a clock set forward.
TEST_F(Protocol, ReplyTimesComeFromTheSteadyClock) {
    struct Case {
        double waitMs;            // from the request's end to the reply's start
        std::int64_t clockSetNs;  // the time of day set meanwhile
        const char* reply;
    };
    const Case cases[] = {
        {30, 0, "Reply $EF Alive: ok (30 ms)"},
        {25.0 * 3600 * 1000, 0, "Reply $EF Alive: ok (90000000 ms)"},
        {30, -4'000'000'000, "Reply $EF Alive: ok (30 ms)"},
        {30, 23LL * 3600 * 1'000'000'000, "Reply $EF Alive: ok (30 ms)"},
    };
    for (const Case& c : cases) {
        fresh();
        feed(hex("55 FF 00 10 EF 10 EF"));
        pc->host.midnightOffset += c.clockSetNs;
        // The reply's first byte is whole one character time (11 bits at
        // 2400 bit/s) after it began.
        pc->advanceMs(c.waitMs + 11000.0 / 2400);
        feed(hex("55 FF 00 EF 10 EF 10"));
        EXPECT_EQ(shown(), (std::vector<std::string>{"Request $10 Alive", c.reply})) << c.waitMs << " " << c.clockSetNs;
    }
}

// What is open when the program ends is shown, whichever way it ends: the
// end of a replay, Alt-X, a terminating signal. Catches a last packet, a
// cut-short packet or a noise run lost at the end.
TEST_F(Protocol, EveryWayOutShowsWhatIsOpen) {
    struct Case {
        const char* bytes;
        std::string last;
    };
    const Case cases[] = {
        {"55 FF 00 F0 0F 01 FE F1 0E", "Request $F0 unknown: 1 byte more than it takes: 01"},
        {"55 FF 00 10 EF 10 EF 12 34", "Noise: 12 34"},
        {"55 FF 00 13 EC 01 FE", "Damaged: cut short after 7 of 13 bytes: 55 FF 00 13 EC 01 FE"},
    };
    enum Way { ReplayEnd, AltX, Signal };
    for (const Case& c : cases)
        for (Way way : {ReplayEnd, AltX, Signal}) {
            fresh();
            platform::StartSettings start;
            start.decode = start.protocol = 1;
            pc->machine.setStartSettings(start);
            pc->startUp();
            feed(hex(c.bytes));
            if (way == ReplayEnd) pc->ending([] { platform::halt(0); });
            if (way == AltX) pc->shutDown();
            if (way == Signal) {
                pc->host.signal = SIGTERM;
                pc->advanceMs(2);
                EXPECT_EQ(pc->ending([&] { pc->turns(3); }), 128 + SIGTERM);
            }
            auto lines = shown();
            while (!lines.empty() && lines.back().empty()) lines.pop_back();  // the exit's own line end
            ASSERT_FALSE(lines.empty()) << c.bytes << " way " << way;
            EXPECT_EQ(lines.back(), c.last) << c.bytes << " way " << way;
        }
}

// Only set-messages: the protocol view shows what the set-message view does.
TEST_F(Protocol, SetMessagesAloneLookAsInTheDefaultView) {
    feed(hex("55 FF 00 F7 08 0D F2 04 FB 55 FF 00 F7 08 97 68 8E 71 FF 00 F7 08 0D F2 04 FB"));
    EXPECT_EQ(shown(), (std::vector<std::string>{"Message from Slave: $0D -> Sensor S1 = 1, S2 = 0, S3 = 1.",
                                                 "Message from Master: $97 -> Motor ABC  Fwd,  Geschwindigkeit = 7.",
                                                 "Message from Slave: $0D -> Sensor S1 = 1, S2 = 0, S3 = 1."}));
}

// Lines never wrap: a long packet shows its start, "..." and its count.
TEST_F(Protocol, LongPacketsStayWithinOneRow) {
    Bytes block = {1, 0, 200, 0};
    for (int i = 0; i < 200; ++i) block.push_back(static_cast<std::uint8_t>(i));
    block.push_back(0);
    feed(packet(0x45, block));
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_LE(shown()[0].size(), 79u);
    EXPECT_EQ(shown()[0].rfind("Request $45 Transfer data: block 1, 200 bytes: 00 01 02", 0), 0u) << shown()[0];
}

// Catches an unknown direct request that waits for the next packet to end
// it (its reply's time would be lost): its length is the protocol's rule.
TEST_F(Protocol, AnUnknownRequestEndsAtItsRulesLength) {
    feed(hex("55 FF 00 47 B8 80 7F C7 38"));
    EXPECT_EQ(shown(), std::vector<std::string>{"Request $47 unknown: 80"});
    feed(hex("55 FF 00 B8 47 B8 47"));
    EXPECT_EQ(shown().back(), "Reply $B8 to $47: ok (0 ms)");
}

// Catches a long line cut (a log would lose its end), and on the screen one
// that runs past the row or goes on without its indent.
TEST_F(Protocol, LongLinesGoOnIndentedOnTheScreenAndStayWholeInPlainOutput) {
    Bytes unlock = hex("4C 45 47 4F AE");
    unlock.resize(unlock.size() + 60, 0x80);  // no pair of them fits as the checksum
    feed(packet(0xA5, unlock));
    pause();
    ASSERT_EQ(shown().size(), 1u);
    const std::string line = shown()[0];
    EXPECT_GE(line.size(), 200u);
    EXPECT_NE(line.find(", 60 bytes more than it takes: 80 80"), std::string::npos) << line;
    EXPECT_EQ(line.size(), line.find(": 80") + 2 + 3 * 60 - 1) << line;
    const auto rows = pc->output();
    ASSERT_GE(rows.size(), 3u);
    std::string joined = rows[0];
    for (std::size_t r = 1; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].substr(0, 4), "    ") << r;
        EXPECT_NE(rows[r][4], ' ') << r;
        joined += rows[r].substr(4);
    }
    for (const std::string& row : rows) EXPECT_LE(row.size(), 79u) << row;
    // Rows break after a blank, which the screen's row end drops.
    std::string spaced = line;
    std::erase(spaced, ' ');
    std::erase(joined, ' ');
    EXPECT_EQ(joined, spaced);
}

// Random streams of valid packets of random opcodes, with faults and noise:
// catches an intact packet not named, a byte lost or counted twice, and the
// framing running past its buffer.
TEST_F(Protocol, RandomStreamsNameEveryIntactPacketAndLoseNoByte) {
    const std::uint8_t ops[] = {0x10, 0x12, 0x13, 0x14, 0x15, 0x21, 0x22, 0x23, 0x25, 0x30, 0x31, 0x32, 0x33, 0x42,
                                0x45, 0x50, 0x51, 0x52, 0x61, 0x71, 0x81, 0x91, 0xA1, 0xA4, 0xB1, 0xD1, 0xD2, 0xE1};
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        fresh();
        Einstellungen.NurMit55 = round % 2;
        std::vector<std::string> intact;  // the opening of each intact packet's line, in order
        int total = 0;
        std::uint8_t lastRequest = 0;  // the last whose opcode pair came through: a reply would answer it
        for (int k = 0; k < 12; ++k) {
            const std::uint8_t op = static_cast<std::uint8_t>(ops[random() % std::size(ops)] | (random() % 2 ? 8 : 0));
            const bool oneForm = (op & 0xF7) == 0xD2;
            const std::uint8_t sent = oneForm ? 0xD2 : op;
            if (sent == static_cast<std::uint8_t>(~lastRequest)) continue;  // that would be its reply
            Bytes data(sent == 0xD2 ? 2 : (sent & 7) < 6 ? (sent & 7) : (sent & 7) == 7 ? 1 : 0);
            for (auto& d : data) d = static_cast<std::uint8_t>(random() % 250);
            if ((sent & 0xF7) == 0x45) data = {1, 0, 3, 0, 9, 8, 7, 24};
            Bytes p = packet(sent, data);
            const int fault = static_cast<int>(random() % 6);
            const std::size_t at = 3 + random() % (p.size() - 3);
            if (fault == 0) p[at] ^= 0x04;                 // a flipped bit
            else if (fault == 1) p.erase(p.begin() + at);  // a lost byte
            else intact.push_back(std::string("Request $") + HexZahl(sent, 2));
            if (fault > 1 || at >= 7) lastRequest = sent;  // a pair after the opcode's held
            feed(p);
            total += static_cast<int>(p.size());
            if (fault <= 1 || random() % 3 == 0) pause();  // a brick leaves a gap; after a fault always
            if (random() % 4 == 0) {
                Bytes noise(1 + random() % 5);
                for (auto& n : noise) n = static_cast<std::uint8_t>(0x01 + random() % 0x50);
                feed(noise);
                total += static_cast<int>(noise.size());
                pause();
            }
        }
        pause();
        const auto lines = shown();
        // Every intact packet named, in order.
        std::size_t next = 0;
        for (const std::string& line : lines)
            if (next < intact.size() && line.rfind(intact[next], 0) == 0) ++next;
        EXPECT_EQ(next, intact.size()) << "round " << round << testing::PrintToString(lines)
                                       << testing::PrintToString(intact);
        // Every byte in exactly one line: requests count as their packets
        // (a damaged one can, by chance, look like a packet of another length).
        int counted = 0;
        for (const std::string& line : lines) {
            if (line.rfind("Request $", 0) == 0) {
                const std::uint8_t op = static_cast<std::uint8_t>(std::stoi(line.substr(9, 2), nullptr, 16));
                int n = op == 0xD2 ? 2 : (op & 7) < 6 ? (op & 7) : (op & 7) == 7 ? 1 : 0;
                if ((op & 0xF7) == 0x45) n = 8;
                std::smatch other;
                if (line.find(" than it takes") != std::string::npos &&
                    std::regex_search(line, other, std::regex("(\\d+) bytes? (more|fewer) than it takes")))
                    n += (other[2] == "more" ? 1 : -1) * std::stoi(other[1]);
                counted += 7 + 2 * n;
            } else {
                counted += bytesOf(line);
            }
        }
        EXPECT_EQ(counted, total) << "round " << round << testing::PrintToString(lines);
    }
}

}  // namespace
