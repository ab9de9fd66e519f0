// The traffic monitor: RCX framing and decoding, and the hex view.
#include <gtest/gtest.h>

#include <memory>

#include <random>

#include "monitor/HexAnsicht.h"
#include "monitor/RcxDekoder.h"
#include "monitor/RcxGrundlagen.h"
#include "monitor/Verkehrsmonitor.h"
#include "serial/RingPuffer.h"
#include "shell/Einstellungen.h"
#include "tests/Pc.h"
#include "ui/Konsole.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fixture that works on the framing and the console directly, without the main loop. SetUp()
// clears the screen and then limits the window to rows 2 to 25, so CursorZeile() == 1 is screen
// row 2. The frame index is a global that neither fresh() nor decode() sets here: a test that
// needs a known start sets RahmenIndex itself.
struct Monitor : testing::Test, test::FreshPc {
    void fresh() {
        renew();
        SetUp();
    }
    void SetUp() override {
        KonsoleStarten();
        Voreinstellungen();
        FensterLoeschen();
        FensterSetzen(1, 2, 80, 25);
    }
    // Gives the whole window's output, not just the lines these bytes caused, and carries on from
    // whatever frame index the bytes before left.
    std::vector<std::string> decode(const Bytes& bytes, bool strict) {
        Einstellungen.NurMit55 = strict;
        for (std::uint8_t b : bytes) RahmenSchritt(b);
        return pc->output();
    }
};

// After the three header bytes each byte is followed by its complement: F7/08, 97/68, 8E/71. The
// checksum is opcode plus message cut to eight bits: F7 + 97 = 18E, so 8E.
const Bytes kMaster = {0x55, 0xFF, 0x00, 0xF7, 0x08, 0x97, 0x68, 0x8E, 0x71};
const Bytes kSlave = {0x55, 0xFF, 0x00, 0xF7, 0x08, 0x0D, 0xF2, 0x04, 0xFB};
const std::string kMasterLine = "Message from Master: $97 -> Motor ABC  Fwd,  Geschwindigkeit = 7.";
// $0D is 1101 in binary: its low three bits, 101, are the sensor states 1, 0, 1.
const std::string kSlaveLine = "Message from Slave: $0D -> Sensor S1 = 1, S2 = 0, S3 = 1.";

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An intact packet for any message byte; packet(0x0D) is kSlave, as F7 + 0D = 104 leaves 04 and
// its complement FB. The casts are needed because ~ works on int, which a braced list of bytes
// does not accept.
Bytes packet(std::uint8_t m) {
    const auto sum = static_cast<std::uint8_t>(0xF7 + m);
    return {0x55, 0xFF, 0x00, 0xF7, 0x08, m, static_cast<std::uint8_t>(~m), sum, static_cast<std::uint8_t>(~sum)};
}

struct FramingCase {
    const char* what;
    Bytes bytes;
    std::vector<std::string> tolerant;
    std::vector<std::string> strict;  // none given: the same as tolerant
    // Tells a strict list left out from one that expects silence: "lost header" has an empty list
    // and false here, so strict framing must show nothing.
    bool sameInBoth = false;
};

// The worked examples and the framing edge cases, in both framings.
TEST_F(Monitor, PacketsGiveExactlyTheirLines) {
    const std::vector<std::string> none;
    // Strict framing starts at 55 only and then takes nine bytes whatever they are; the sixth is
    // the message. So 55 FF before a packet shifts the frame and F7 is reported as the message.
    // Tolerant framing gives up or restarts at the third byte, and so finds the packet behind the
    // false start.
    const FramingCase cases[] = {
        {"master", kMaster, {kMasterLine}, {kMasterLine}},
        {"slave", kSlave, {kSlaveLine}, {kSlaveLine}},
        {"lost header", {0xFF, 0x00, 0xF7, 0x08, 0x0D, 0xF2, 0x04, 0xFB}, {kSlaveLine}, none},
        {"bad message complement",
         {0x55, 0xFF, 0x00, 0xF7, 0x08, 0x0D, 0xF3, 0x04, 0xFB},
         {"Fehler in Message $0D !"},
         {"Fehler in Message $0D !"}},
        {"bad checksum complement",
         {0x55, 0xFF, 0x00, 0xF7, 0x08, 0x0D, 0xF2, 0x04, 0xFA},
         {kSlaveLine},
         {"Fehler in Message $0D !"}},
        {"unrecognised",
         {0x55, 0xFF, 0x00, 0xF7, 0x08, 0x21, 0xDE, 0x18, 0xE7},
         {"Unbekannte Message: $21 !"},
         {"Unbekannte Message: $21 !"}},
        {"swapped header pair", {0x55, 0x00, 0xFF, 0xF7, 0x08, 0x0D, 0xF2, 0x04, 0xFB}, none, {kSlaveLine}},
        {"55 FF FF then a packet", Bytes{0x55, 0xFF, 0xFF} + kSlave, {kSlaveLine}, {"Fehler in Message $00 !"}},
        {"55 FF then a packet", Bytes{0x55, 0xFF} + kSlave, {kSlaveLine}, {"Fehler in Message $F7 !"}},
        {"noise without 55 or FF", {0x01, 0x02, 0xF7, 0x08, 0x00, 0x33, 0xAA}, none, none},
        {"wrong opcode",
         {0x55, 0xFF, 0x00, 0xF6, 0x09, 0x0D, 0xF2, 0x04, 0xFB},
         {"Fehler in Message $0D !"},
         {"Fehler in Message $0D !"}},
        {"sensor limits",
         packet(0x08) + packet(0x0F),
         {"Message from Slave: $08 -> Sensor S1 = 0, S2 = 0, S3 = 0.",
          "Message from Slave: $0F -> Sensor S1 = 1, S2 = 1, S3 = 1."},
         {},
         true},
        {"motor limits",
         packet(0x80) + packet(0xFF) + packet(0xA8) + packet(0xD9),
         {"Message from Master: $80 -> Motor ABC  Off,  Geschwindigkeit = 0.",
          "Message from Master: $FF -> Motor   C  Rev,  Geschwindigkeit = 7.",
          "Message from Master: $A8 -> Motor A   Float, Geschwindigkeit = 0.",
          "Message from Master: $D9 -> Motor  B   Rev,  Geschwindigkeit = 1."},
         {},
         true},
        {"unrecognised edges",
         packet(0x00) + packet(0x07) + packet(0x10) + packet(0x7F),
         {"Unbekannte Message: $00 !", "Unbekannte Message: $07 !", "Unbekannte Message: $10 !",
          "Unbekannte Message: $7F !"},
         {},
         true},
    };
    for (const FramingCase& c : cases) {
        for (bool strict : {false, true}) {
            const auto& expected = strict && !c.sameInBoth ? c.strict : c.tolerant;
            fresh();
            RahmenIndex = 0;
            EXPECT_EQ(decode(c.bytes, strict), expected) << c.what << (strict ? " (strict)" : " (tolerant)");
        }
    }
}

// One byte is fed from a preset index, so each row is a single transition. The second byte of a
// frame is not compared (1 + 00 gives 2), and index 8 goes back to 0 even on 55: the last byte of
// a frame never opens the next.
TEST_F(Monitor, RahmenIndexFollowsTheTransitionTable) {
    struct Step {
        std::uint8_t before, byte, strict, tolerant;
    };
    const Step steps[] = {
        {0, 0x55, 1, 1}, {0, 0xFF, 0, 2}, {0, 0x12, 0, 0}, {1, 0x00, 2, 2}, {2, 0x00, 3, 3}, {2, 0x55, 3, 1},
        {2, 0xFF, 3, 0}, {2, 0x12, 3, 0}, {5, 0x55, 6, 6}, {7, 0xFF, 8, 8}, {8, 0x55, 0, 0},
    };
    for (const Step& s : steps) {
        for (bool strict : {true, false}) {
            fresh();
            Einstellungen.NurMit55 = strict;
            RahmenIndex = s.before;
            RahmenSchritt(s.byte);
            EXPECT_EQ(RahmenIndex, strict ? s.strict : s.tolerant)
                << int(s.before) << " + " << int(s.byte) << (strict ? " strict" : " tolerant");
        }
    }
}

TEST_F(Monitor, DecodedLinesHaveTheirColoursAndLengths) {
    struct Case {
        Bytes bytes;
        bool colour;
        std::uint8_t attribute;
        std::size_t length;
    };
    const Case cases[] = {{kSlave, true, 0x0D, 57},   {kMaster, true, 0x0A, 65},      {kSlave, false, 0x0F, 57},
                          {kMaster, false, 0x0F, 65}, {packet(0x21), true, 0x07, 25}, {packet(0x21), false, 0x07, 25}};
    for (const Case& c : cases) {
        fresh();
        Farbe = c.colour;  // the screen segment stays the colour one
        // A known colour that differs from those of the slave and master lines, so that the check
        // after decoding shows it was put back.
        TextAttribut = 0x07;
        auto lines = decode(c.bytes, false);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].size(), c.length);
        EXPECT_EQ(pc->attribute(1, 2), c.attribute);
        EXPECT_EQ(pc->attribute(static_cast<int>(c.length), 2), c.attribute);
        EXPECT_EQ(TextAttribut, 0x07);  // set back after the line
    }
    fresh();
    Farbe = true;
    // The error line keeps the plain attribute even with colour on, though its message byte $0D
    // would be a slave's and shown in 0D.
    decode({0x55, 0xFF, 0x00, 0xF7, 0x08, 0x0D, 0xF3, 0x04, 0xFB}, false);
    EXPECT_EQ(pc->attribute(1, 2), 0x07);
}

// Long streams of noise and of damaged packets: catches a frame index that
// runs past the frame, and intact packets lost while the framing waited.
TEST_F(Monitor, RandomStreamsNeverOverrunAndIntactPacketsAtAStartAreDecoded) {
    // A fixed seed, so a failure comes again on the next run.
    std::mt19937 random(12345);
    for (bool strict : {false, true}) {
        Einstellungen.NurMit55 = strict;
        RahmenIndex = 0;
        int intact = 0, decoded = 0;
        for (int round = 0; round < 20000; ++round) {
            const int kind = random() % 4;
            if (kind == 0) {
                for (int i = random() % 12; i > 0; --i) {
                    RahmenSchritt(static_cast<std::uint8_t>(random()));
                    ASSERT_LE(RahmenIndex, 8);
                }
                continue;
            }
            // Messages 08 to 0F only: each intact packet must then give a "Message from Slave"
            // line.
            Bytes p = packet(static_cast<std::uint8_t>(0x08 | (random() % 8)));
            if (kind == 1) p[random() % 9] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            if (kind == 2) p.erase(p.begin() + random() % 9);
            // An intact packet counts only if it begins at index 0. After noise or damage the
            // framing may be in the middle of a frame, which swallows the packet's first bytes.
            const bool counts = kind == 3 && RahmenIndex == 0;
            // Leaves only this packet's line in the window, so the size check below means one line
            // for one packet.
            FensterLoeschen();
            for (std::uint8_t b : p) {
                RahmenSchritt(b);
                ASSERT_LE(RahmenIndex, 8);
            }
            if (counts) {
                ++intact;
                decoded += pc->output().size() == 1 && pc->output()[0].rfind("Message from Slave", 0) == 0;
            }
        }
        // Without this the next check would also pass if no packet had ever met index 0.
        EXPECT_GT(intact, 1000);
        EXPECT_EQ(decoded, intact) << (strict ? "strict" : "tolerant");
    }
}

struct HexView : Monitor {
    void SetUp() override {
        Monitor::SetUp();
        Einstellungen.Dekodieren = 0;
    }
    // Bytes into the receive queue, each shown in one turn of the monitor.
    void show(int count, std::uint8_t value = 0xAB) {
        // Each byte is taken out before the next goes in, so `count` may exceed what the queue
        // holds.
        for (int i = 0; i < count; ++i) {
            PufferSchreiben(Empfangspuffer, value);
            MessageAuswerten();
            LeerlaufUmbruch();
        }
    }
    // The clock is looked at once, after the whole gap. Pauses in a row add up as long as no byte
    // comes between them.
    void pause(int hundredths) {
        pc->advanceMs(hundredths * 10.0);
        LeerlaufUmbruch();
    }
};

// HexSpalte grows by 3 a byte: 75 after 25 bytes, and at 78 the line wraps and the count returns
// to 0. The wrap leaves ZeileOffen set.
TEST_F(HexView, TwentySixBytesFillALine) {
    show(25);
    EXPECT_EQ(HexSpalte, 75);
    EXPECT_EQ(CursorZeile(), 1);
    show(1);
    EXPECT_EQ(HexSpalte, 0);
    EXPECT_EQ(CursorZeile(), 2);
    EXPECT_EQ(pc->output()[0].size(), 77u);  // 26 x "AB " without the trailing blank
    EXPECT_EQ(pc->character(79, 2), ' ');
    EXPECT_EQ(pc->character(80, 2), ' ');  // the 80th column is never reached
    EXPECT_TRUE(ZeileOffen);
}

// The wrap has already moved the cursor to row 2 with the line still open, so the pause ends that
// row too, and the next byte lands in row 3.
TEST_F(HexView, ExactlyTwentySixThenAPauseGivesAnEmptyRow) {
    show(26);
    pause(31);
    EXPECT_EQ(CursorZeile(), 3);
    show(1);
    std::string full;
    for (int i = 0; i < 26; ++i) full += "AB ";
    full.pop_back();
    EXPECT_EQ(pc->output(), (std::vector<std::string>{full, "", "AB"}));
}

// The break needs more than 30 hundredths; the second pause makes it 31 since the last byte.
TEST_F(HexView, PauseOfThirtyKeepsTheLineOpenThirtyOneEndsIt) {
    show(3);
    pause(30);
    EXPECT_TRUE(ZeileOffen);
    EXPECT_EQ(CursorZeile(), 1);
    pause(1);
    EXPECT_FALSE(ZeileOffen);
    EXPECT_EQ(CursorZeile(), 2);
}

// The idle break does not reset the wrap count: the new row wraps early.
TEST_F(HexView, WrapCountRunsOnAcrossIdleBreaks) {
    // 9 bytes make 27 and 16 more make 75, so the next one reaches 78 and wraps, with only 17
    // bytes in its row.
    show(9);
    pause(31);
    EXPECT_EQ(HexSpalte, 27);
    show(16);
    EXPECT_EQ(CursorZeile(), 2);
    show(1);  // the 17th byte of the new row
    EXPECT_EQ(CursorZeile(), 3);
    EXPECT_EQ(HexSpalte, 0);
}

// At midnight the clock falls from 8639990 to 5, and a plain difference would be negative.
// LetzteZeit is set to 0 instead, so the line breaks at 00:00:00.31, which is 41 hundredths after
// the byte.
TEST_F(HexView, IdleBreakCountsFromMidnight) {
    pc->host.midnightOffset = (24LL * 3600 - 1) * 1'000'000'000 + 900'000'000;  // 23:59:59.90
    pc->host.now = 0;
    show(1);
    EXPECT_EQ(LetzteZeit, 8639990);
    pause(15);  // 00:00:00.05: past midnight, the pause counts from 0
    EXPECT_EQ(LetzteZeit, 0);
    EXPECT_TRUE(ZeileOffen);
    pause(25);  // 00:00:00.30
    EXPECT_TRUE(ZeileOffen);
    pause(1);
    EXPECT_FALSE(ZeileOffen);
}

// The bytes 12 are taken from the queue but leave the hex state as it was: column 9 from the first
// three bytes, and a line that even 100 hundredths do not end.
TEST_F(HexView, DecodingOnShowsNoHexAndNeverBreaks) {
    show(3);
    Einstellungen.Dekodieren = 1;
    show(5, 0x12);
    pause(100);
    EXPECT_TRUE(ZeileOffen);
    EXPECT_EQ(pc->output(), std::vector<std::string>{"AB AB AB"});
    EXPECT_EQ(HexSpalte, 9);
}

// `digits` is a least width: 3F8 with 2 stays whole, and 0 with 0 digits is empty. A negative
// value gives the zero fill alone.
TEST(HexZahl, DigitsAndZeroFillNeverCut) {
    struct Case {
        std::int32_t value;
        std::uint8_t digits;
        const char* text;
    };
    const Case cases[] = {{0, 2, "00"},      {0, 0, ""},    {255, 2, "FF"}, {0x3F8, 4, "03F8"},
                          {0x3F8, 2, "3F8"}, {-5, 2, "00"}, {10, 2, "0A"},  {0x7FFFFFFF, 0, "7FFFFFFF"},
                          {0x48, 2, "48"}};
    for (const Case& c : cases) EXPECT_EQ(HexZahl(c.value, c.digits), c.text) << c.value;
    // 255 is the largest width an 8-bit count can ask for.
    EXPECT_EQ(HexZahl(1, 255), std::string(254, '0') + "1");
}

// The step from 10:59:59.99 to 11:00:00.00 carries through hundredths, seconds, minutes and hours
// at once: 3959999 must become 3960000, which is 11 times 360000.
TEST(Hundertstel, GrowsSteadilyThroughTheDay) {
    auto pc = std::make_unique<test::Pc>();
    pc->host.midnightOffset = 0;
    pc->host.now = (10LL * 3600 + 59 * 60 + 59) * 1'000'000'000 + 990'000'000;
    EXPECT_EQ(Hundertstel(), 3959999);
    pc->advanceMs(10);
    EXPECT_EQ(Hundertstel(), 3960000);
}

}  // namespace
