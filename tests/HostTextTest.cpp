// The host's pure text functions: screen cells to terminal text, plain
// output lines and outside text in messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/base/Notice.h"
#include "platform/host/Ansi.h"
#include "platform/host/Cp437.h"
#include "platform/host/Notices.h"
#include "platform/host/Teletype.h"
#include "tests/Pc.h"

namespace {

// Catches colours in BIOS order reaching the terminal (red and blue swapped),
// the bright half lost on 8 colours, and colours on a monochrome screen.
TEST(HostText, AttributesGiveTheSgrOfTheTerminalsColourCount) {
    struct Case {
        std::uint8_t attribute;
        bool mono;
        int colours;
        const char* sgr;
    };
    const Case cases[] = {
        {0x07, false, 16, "\x1b[0;37;40m"}, {0x1E, false, 16, "\x1b[0;93;44m"},  {0x1E, false, 8, "\x1b[0;1;33;44m"},
        {0x0D, false, 16, "\x1b[0;95;40m"}, {0x0A, false, 8, "\x1b[0;1;32;40m"}, {0x70, false, 16, "\x1b[0;30;47m"},
        {0x04, false, 16, "\x1b[0;31;40m"}, {0x07, false, 0, "\x1b[0m"},         {0x0F, false, 0, "\x1b[0;1m"},
        {0x70, true, 16, "\x1b[0;7m"},      {0x01, true, 16, "\x1b[0;4m"},       {0x7F, true, 8, "\x1b[0;1;7m"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::sgr(c.attribute, c.mono, c.colours), c.sgr)
            << std::hex << int(c.attribute) << " mono " << c.mono << " colours " << std::dec << c.colours;
}

// Catches a character the system writes that the screen shows as another one.
TEST(HostText, Cp437RoundTripsEveryCode) {
    for (int code = 0; code < 256; ++code) {
        if (code == 0) continue;  // U+0000 has no printable form; 0x20 and 0xFF are blanks too
        EXPECT_EQ(platform::cp437FromUnicode(platform::kCp437ToUnicode[code]), code) << code;
    }
    EXPECT_EQ(platform::cp437FromUnicode(U'ä'), 0x84);
    EXPECT_EQ(platform::cp437FromUnicode(U'╔'), 0xC9);
    EXPECT_EQ(platform::cp437FromUnicode(U'€'), '?');
}

// Catches control characters and broken UTF-8 from outside reaching a
// message (several lines, escape sequences steering the terminal).
TEST(HostText, PrintableEscapesWhatIsNoText) {
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"a\nb", "a\\x0ab"}, {"\x1b[2J", "\\x1b[2J"}, {"grün", "grün"},
        {"\xff\xfe", "\\xff\\xfe"},       {"\xc3", "\\xc3"},   {"x\x7f", "x\\x7f"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(platform::printable(in), out) << in;
}

// Catches plain lines that keep trailing blanks, lose a line end, or leave a
// colour switched on past the line.
TEST(HostText, TeletypeWritesOneTextLinePerLineEnd) {
    struct Case {
        bool colours;
        std::vector<std::pair<std::string, std::uint8_t>> cells;  // text, attribute; "\n" ends the line
        std::string out;
    };
    const Case cases[] = {
        {false, {{"01 02 ", 0x07}, {"\n", 0}}, "01 02\n"},
        {false, {{"a", 0x0D}, {"\n", 0}, {"\n", 0}}, "a\n\n"},
        {true, {{"Slave", 0x0D}, {"\n", 0}}, "\x1b[0;95mSlave\x1b[0m\n"},
        {true, {{"x", 0x07}, {"y", 0x0A}, {" ", 0x07}, {"\n", 0}}, "x\x1b[0;92my\x1b[0m\n"},
        {false, {{"\x84\xC9", 0x07}, {"\n", 0}}, "ä╔\n"},
    };
    for (const Case& c : cases) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        {
            platform::TeletypeOutput teletype(pipeFds[1], c.colours, platform::Timestamps::Off);
            for (const auto& [text, attribute] : c.cells) {
                if (text == "\n") teletype.lineEnd();
                else
                    teletype.write(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()),
                                   attribute);
            }
            teletype.flush();
        }
        close(pipeFds[1]);
        std::string got;
        char buffer[256];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
        close(pipeFds[0]);
        EXPECT_EQ(got, c.out) << c.cells.front().first;
    }
}

// Catches --timestamps=delta taken from the time of day: a pause of 25 hours
// gave "+3599.99" and a clock set back 4 s "+86396.00".
TEST(HostText, DeltaStampsComeFromTheSteadyClock) {
    struct Case {
        std::int64_t pauseNs, clockSetNs;
        const char* second;  // the second line's stamp
    };
    const Case cases[] = {
        {310'000'000, 0, "+0.31 b\n"},
        {25LL * 3600 * 1'000'000'000, 0, "+90000.00 b\n"},
        {500'000'000, -4'000'000'000, "+0.50 b\n"},
        {500'000'000, 12LL * 3600 * 1'000'000'000, "+0.50 b\n"},
    };
    for (const Case& c : cases) {
        test::Pc pc;
        test::TestHost& host = pc.host;
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        {
            platform::TeletypeOutput teletype(pipeFds[1], false, platform::Timestamps::Delta);
            teletype.setClock(&pc.machine);
            for (const char* text : {"a", "b"}) {
                teletype.write(reinterpret_cast<const std::uint8_t*>(text), 1, 0x07);
                teletype.lineEnd();
                host.now += c.pauseNs;
                host.midnightOffset += c.clockSetNs;
            }
        }
        close(pipeFds[1]);
        char buffer[256];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        close(pipeFds[0]);
        EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), std::string("+0.00 a\n") + c.second) << c.pauseNs;
    }
}

// Catches repeats lost among the notices printed at the end: 20 setup drops
// of 1,377 bytes came out as 7 notices summing 522 bytes (each text once).
TEST(HostText, KeptNoticesCountRepeatsAndAddUpTheirAmounts) {
    platform::useHostNotices();
    platform::noticesAtOnce(false);
    const std::string kind = "COM3: the setup dropped bytes that had come in but were not read yet";
    for (int i = 0; i < 20; ++i) {
        const int count = i < 19 ? 68 : 85;
        platform::noticeAmount("COM3: the setup dropped " + std::to_string(count) + " bytes", kind, count, "bytes");
    }
    platform::noticeAmount("COM4: the setup dropped 5 bytes", "COM4: dropped", 5, "bytes");
    for (int i = 0; i < 3; ++i) platform::notice("/dev/ttyUSB7: the device is gone");
    const std::vector<std::string> kept = platform::keptNotices();
    platform::setNoticeBoard(nullptr);
    const std::string expected[] = {kind + " (20 times, 1,377 bytes in all)", "COM4: the setup dropped 5 bytes",
                                    "/dev/ttyUSB7: the device is gone (3 times)"};
    for (const std::string& text : expected) EXPECT_NE(std::find(kept.begin(), kept.end(), text), kept.end()) << text;
}

}  // namespace
