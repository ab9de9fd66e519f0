// Infrared light instead of bytes: the UART receiver that samples marks and
// spaces, the captures that hold them (mode2 text, Flipper files), the
// light --record writes, and a LIRC receiver's stream of mode2 words.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/lirc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/line/FlipperIr.h"
#include "platform/line/LircSource.h"
#include "platform/line/Mode2Text.h"
#include "platform/line/SigrokCapture.h"
#include "platform/line/TimingReplay.h"
#include "tests/RecordedNotices.h"

namespace {

using platform::LineSettings;
using platform::Parity;
using platform::Timings;
using Bytes = std::vector<std::uint8_t>;

constexpr LineSettings k2400{2400, 8, Parity::Odd, 1};
constexpr LineSettings k4800{4800, 8, Parity::None, 1};
constexpr std::int64_t kMs = 1'000'000;
// A request and its reply, back to back.
const Bytes kAlive = {0x55, 0xFF, 0x00, 0x10, 0xEF, 0x10, 0xEF, 0x55, 0xFF, 0x00, 0xEF, 0x10, 0xEF, 0x10};
const Bytes kFast = {0xFF, 0x15, 0x01, 0x03, 0x05, 0x07, 0x0B, 0x30};

// The levels a UART set to `line` sends for `bytes`, back to back: the
// test's own reading of a UART frame (start 0, data LSB first, parity, stop 1).
std::vector<bool> levels(const Bytes& bytes, const LineSettings& line) {
    std::vector<bool> out;
    for (std::uint8_t b : bytes) {
        out.push_back(false);
        int ones = 0;
        for (int i = 0; i < line.dataBits; ++i) {
            out.push_back((b >> i) & 1);
            ones += (b >> i) & 1;
        }
        if (line.parity == Parity::Odd) out.push_back(ones % 2 == 0);
        if (line.parity == Parity::Even) out.push_back(ones % 2 == 1);
        for (int i = 0; i < line.stopBits; ++i) out.push_back(true);
    }
    return out;
}

// Adds the light of `bytes` to `t`: each bit `scale` times its length (a
// sender's clock off), each mark ending `stretch` of a bit late (an IR
// receiver module lengthens marks, or shortens them), the darkness after it
// as much shorter.
void addLight(Timings& t, const Bytes& bytes, const LineSettings& line, double scale = 1.0, double stretch = 0) {
    const double bit = 1e9 / line.baud * scale;
    const std::vector<bool> l = levels(bytes, line);
    double at = 0;
    for (std::size_t i = 0; i < l.size(); ++i) {
        const bool markEnds = !l[i] && (i + 1 == l.size() || l[i + 1]);
        const bool markEnded = l[i] && i > 0 && !l[i - 1];
        const double end = (i + 1) * bit + (markEnds ? stretch * bit : 0),
                     begin = i * bit + (markEnded ? stretch * bit : 0);
        t.add(!l[i], std::llround(end) - std::llround(begin));
        at = end;
    }
    (void)at;
}

Timings lightOf(const Bytes& bytes, const LineSettings& line, double scale = 1.0, double stretch = 0) {
    Timings t;
    addLight(t, bytes, line, scale, stretch);
    return t;
}

struct Heard {
    Bytes values;
    int errors = 0;
};

// What a receiver set to `line` hears of `timings`, replayed from 1 s on.
Heard hear(Timings timings, const LineSettings& line) {
    platform::TimingReplay replay("test", std::move(timings), false);
    replay.setLine(line);
    replay.service(platform::kNsPerSecond);
    Heard heard;
    for (const platform::RxByte* b; (b = replay.peek()); replay.pop()) {
        heard.values.push_back(b->value);
        heard.errors += b->errors != 0;
    }
    EXPECT_TRUE(replay.finished());
    return heard;
}

// Catches a receiver that samples anywhere but mid-bit (a mark 5 % of a bit
// too long or too short fails), that does not start afresh at each start
// bit (a sender's clock 4 % off fails), gets the data's order or the parity
// wrong, or gives nothing at a wrong rate where a real port gives damaged
// bytes. (A 16550 samples the stop bit 10.5 bits after the start bit's
// edge: a clock more than 0.5 / 10.5 = 4.8 % off misses it on 8O1, on any
// UART of its kind.)
TEST(LightReceiver, ReadsWhatAUartAtItsSettingsWould) {
    struct Case {
        const char* what;
        LineSettings sent;
        double scale, stretch;
        LineSettings read;
        bool same;
    };
    const Case cases[] = {
        {"2400 8O1", k2400, 1.0, 0, k2400, true},
        {"marks 5 % of a bit long", k2400, 1.0, 0.05, k2400, true},
        {"marks 5 % of a bit short", k2400, 1.0, -0.05, k2400, true},
        {"the sender's clock 4 % slow", k2400, 1.04, 0, k2400, true},
        {"the sender's clock 4 % fast", k2400, 0.96, 0, k2400, true},
        {"both", k2400, 0.97, 0.05, k2400, true},
        {"4800 8N1", k4800, 1.0, 0, k4800, true},
        {"read at twice the rate", k2400, 1.0, 0, {4800, 8, Parity::Odd, 1}, false},
        {"read at half the rate", k2400, 1.0, 0, {1200, 8, Parity::Odd, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Heard heard = hear(lightOf(kAlive, c.sent, c.scale, c.stretch), c.read);
        ASSERT_FALSE(heard.values.empty());
        if (c.same) {
            EXPECT_EQ(heard.values, kAlive);
            EXPECT_EQ(heard.errors, 0);
        } else {
            EXPECT_NE(heard.values, kAlive);
            EXPECT_GT(heard.errors, 0);
        }
    }
    // Even parity on an odd-parity light: every byte a parity error, the
    // values right.
    const Heard even = hear(lightOf(kAlive, k2400), {2400, 8, Parity::Even, 1});
    EXPECT_EQ(even.values, kAlive);
    EXPECT_EQ(even.errors, static_cast<int>(kAlive.size()));
}

// A fast download: 2400 8O1, a pause, then 4800 8N1. Read at either rate,
// its own part is whole; and a receiver programmed anew between the parts
// reads what comes next at the new rate. Catches a line whose rate is fixed
// when it starts, or a change that drops or rereads the bytes before it.
TEST(LightReceiver, AFastDownloadReadsWholeAtEachRate) {
    Timings t = lightOf(kAlive, k2400);
    t.add(false, 150 * kMs);
    addLight(t, kFast, k4800);
    const Heard slow = hear(t, k2400), fast = hear(t, k4800);
    ASSERT_GE(slow.values.size(), kAlive.size());
    EXPECT_EQ(Bytes(slow.values.begin(), slow.values.begin() + kAlive.size()), kAlive);
    ASSERT_GE(fast.values.size(), kFast.size());
    EXPECT_EQ(Bytes(fast.values.end() - kFast.size(), fast.values.end()), kFast);

    platform::TimingReplay replay("test", t, false);
    replay.setLine(k2400);
    const std::int64_t start = platform::kNsPerSecond;
    replay.service(start);
    Bytes got;
    for (const platform::RxByte* b; (b = replay.peek()) && got.size() < kAlive.size(); replay.pop())
        got.push_back(b->value);
    replay.service(start + 100 * kMs);  // the pause: the system follows the download
    replay.setLine(k4800);
    for (const platform::RxByte* b; (b = replay.peek()); replay.pop()) {
        got.push_back(b->value);
        EXPECT_EQ(b->errors, 0);
    }
    Bytes both = kAlive;
    both.insert(both.end(), kFast.begin(), kFast.end());
    EXPECT_EQ(got, both);
}

// A sensor without a receiver module sees the 38 kHz carrier's cycles:
// they are joined into marks. Catches a capture of cycles read as glitches
// (nothing) or a demodulation that swallows the dark bits between marks.
TEST(LightReceiver, ACarrierCaptureIsDemodulated) {
    Timings carrier;
    carrier.carrier = 38000;
    const double bit = 1e9 / 2400, period = 1e9 / 38000;
    const std::vector<bool> l = levels(kAlive, k2400);
    for (std::size_t i = 0; i < l.size(); ++i) {
        const std::int64_t from = std::llround(i * bit), to = std::llround((i + 1) * bit);
        if (l[i]) {
            carrier.add(false, to - from);
            continue;
        }
        for (double c = from; c < to; c += period) {
            const std::int64_t on = std::llround(std::min(c + period / 2, double(to)) - c);
            carrier.add(true, on);
            carrier.add(false, std::llround(std::min(c + period, double(to))) - std::llround(c) - on);
        }
    }
    EXPECT_TRUE(platform::demodulate(carrier));
    EXPECT_EQ(hear(carrier, k2400).values, kAlive);
    Timings plain = lightOf(kAlive, k2400);
    EXPECT_FALSE(platform::demodulate(plain));  // light after a receiver module stays as it is
}

// mode2's forms. Catches a timeout counted into the gap twice, mode2's own
// lines taken for an error, columns read in the wrong order, and a line that
// is no timing passed by in silence.
TEST(Mode2Text, ReadsEachFormOfTheTool) {
    struct Case {
        const char* text;
        std::vector<std::int64_t> us;  // empty: an error
        std::uint32_t carrier = 0;
    };
    const Case cases[] = {
        {"Using driver default on device /dev/lirc0\nTrying device: /dev/lirc0\nspace 16777215\npulse 417\n"
         "space 834\npulse 417\n",
         {417, 834, 417}},
        {"pulse 400\ntimeout 125000\nspace 130000\npulse 20\r\n", {400, 130000, 20}},
        {"frequency 38000\npulse 400\npulse 17\nspace 5\n", {417, 5}, 38000},
        {"# mode2 -m\n  417  834\n  417\n", {417, 834, 417}},
        {"pulse 417\nspace x\n", {}},
        {"space 100\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Timings t;
        std::string error;
        const bool good = platform::mode2::parse(c.text, t, error);
        EXPECT_EQ(good, !c.us.empty()) << error;
        if (!good) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        std::vector<std::int64_t> us;
        for (std::int64_t ns : t.durations) us.push_back(ns / 1000);
        EXPECT_EQ(us, c.us);
        EXPECT_EQ(t.carrier, c.carrier);
    }
    EXPECT_TRUE(platform::mode2::looksLikeText("Using driver\npulse 417\n"));
    EXPECT_FALSE(platform::mode2::looksLikeText("55 FF 00\npulsed 4\n"));
}

// A Flipper file of several signals is read in order, its names kept and a
// parsed signal left out; what the writer makes of bytes reads back as the
// same bytes, one signal a stretch, none longer than a Flipper takes.
TEST(FlipperFile, SignalsReadInOrderAndWrittenLightReadsBack) {
    const std::string file =
        "Filetype: IR signals file\nVersion: 1\n#\nname: Alive\ntype: raw\nfrequency: 38000\nduty_cycle: 0.330000\n"
        "data: 417 417 834\n#\nname: Power\ntype: parsed\nprotocol: NEC\naddress: 00 00 00 00\ncommand: 01 00 00 00\n"
        "#\nname: Beep\ntype: raw\nfrequency: 76000\nduty_cycle: 0.330000\ndata: 208 208 208\n";
    Timings t;
    std::vector<std::string> left;
    std::string error;
    ASSERT_TRUE(platform::flipper::parse(file, t, left, error)) << error;
    ASSERT_EQ(t.names.size(), 2u);
    EXPECT_EQ(t.names[0].name, "Alive");
    EXPECT_EQ(t.names[1].name, "Beep");
    EXPECT_EQ(left, std::vector<std::string>{"Power"});
    EXPECT_EQ(t.durations[t.names[1].at], 208'000);
    EXPECT_EQ(t.durations[t.names[1].at - 1], platform::flipper::kSignalGap);
    EXPECT_FALSE(
        platform::flipper::parse("Filetype: IR signals file\nname: x\ntype: raw\ndata: 4 x\n", t, left, error));

    // Two stretches a second apart, the second longer than one signal holds.
    std::string written = platform::flipper::Writer::header();
    platform::flipper::Writer writer;
    const std::int64_t frame = k2400.characterTime();
    Bytes sent;
    for (int i = 0; i < 200; ++i) {
        const std::uint8_t b = static_cast<std::uint8_t>(i * 37);
        sent.push_back(b);
        const std::int64_t done = (i < 14 ? 0 : platform::kNsPerSecond) + (i + 1) * frame - frame / 22;
        writer.put(b, k2400, done, written);
    }
    writer.flush(written);
    Timings back;
    ASSERT_TRUE(platform::flipper::parse(written, back, left, error)) << error;
    EXPECT_GE(back.names.size(), 3u);
    for (std::size_t at = 0; (at = written.find("data:", at)) != std::string::npos; ++at) {
        const std::string line = written.substr(at, written.find('\n', at) - at);
        EXPECT_LE(std::count(line.begin(), line.end(), ' '), 1024);
        EXPECT_EQ(std::count(line.begin(), line.end(), ' ') % 2, 1) << "a signal begins and ends with a mark";
    }
    EXPECT_EQ(hear(back, k2400).values, sent);
}

// A LIRC receiver's stream, through a pipe that stands in for /dev/lircN.
// What a pipe cannot fake: the ioctls (features, mode2, resolution,
// carrier measurement) and a busy device (EBUSY at open); those paths are
// the messages below and the device's own. Catches words split across
// reads, a byte decided before its stop bit is known, a gap that lets the
// device's clock drift from ours, and a carrier report lost.
TEST(LircStream, WordsBecomeTheBytesOfTheLight) {
    test::RecordedNotices notices;
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_NONBLOCK), 0);
    platform::LircSource receiver("/dev/lirc-stand-in");
    receiver.readFrom(pipeEnds[0]);
    receiver.setLine(k2400);
    const std::int64_t start = 10 * platform::kNsPerSecond;
    receiver.service(start);
    std::vector<std::uint32_t> words = {LIRC_SPACE(16777215), LIRC_FREQUENCY(38000)};
    const std::vector<bool> l = levels(kAlive, k2400);
    const double bit = 1e6 / 2400;
    for (std::size_t i = 0; i < l.size();) {
        std::size_t j = i;
        while (j < l.size() && l[j] == l[i]) ++j;
        const auto us = static_cast<std::uint32_t>(std::lround(j * bit) - std::lround(i * bit));
        words.push_back(l[i] ? LIRC_SPACE(us) : LIRC_PULSE(us));
        i = j;
    }
    if (l.back()) words.pop_back();  // the dark after the last pulse is not reported yet
    const auto* bytes = reinterpret_cast<const char*>(words.data());
    const std::size_t size = words.size() * 4, half = size / 2 + 1;  // a word split between two reads
    ASSERT_EQ(write(pipeEnds[1], bytes, half), static_cast<ssize_t>(half));
    const std::int64_t now = start + 200 * kMs;
    receiver.service(now);
    ASSERT_EQ(write(pipeEnds[1], bytes + half, size - half), static_cast<ssize_t>(size - half));
    receiver.service(now + 10 * kMs);
    Bytes got;
    std::int64_t last = 0;
    for (const platform::RxByte* b; (b = receiver.peek()); receiver.pop()) {
        got.push_back(b->value);
        EXPECT_EQ(b->errors, 0);
        EXPECT_GT(b->time, start);
        last = b->time;
    }
    // The last byte's stop bit is not known yet: it comes once the darkness is.
    EXPECT_EQ(got, Bytes(kAlive.begin(), kAlive.end() - 1));
    const std::int64_t due = receiver.nextServiceDue();
    EXPECT_LT(due, now + 100 * kMs);
    receiver.service(due);
    const platform::RxByte* tail = receiver.peek();
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->value, kAlive.back());
    // The lengths lie end to end across the reads: a character time apart.
    EXPECT_NEAR(static_cast<double>(tail->time - last), static_cast<double>(k2400.characterTime()), 2000);
    ASSERT_FALSE(notices.texts.empty());
    EXPECT_NE(notices.texts.front().find("carrier 38000 Hz"), std::string::npos) << notices.texts.front();
    close(pipeEnds[1]);
}

// Catches a path that is no LIRC receiver opened as one, and a message
// that does not name the device and the fix.
TEST(LircStream, WhatIsNoReceiverIsRefusedWithTheFix) {
    char dir[] = "/tmp/spion-lirc-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/fifo", file = std::string(dir) + "/file";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    struct Case {
        std::string path;
        const char* says;
    };
    const Case cases[] = {
        {"/dev/null", "no LIRC receiver: give an IR receiver's /dev/lircN"},
        {fifo, "no LIRC receiver"},
        {file, "no LIRC receiver"},
        {std::string(dir) + "/lirc9", "not there: load the IR receiver's driver"},
    };
    for (const Case& c : cases) {
        platform::LircSource receiver(c.path);
        std::string error;
        EXPECT_FALSE(receiver.open(error, false));
        EXPECT_EQ(error.find(c.path + ": "), 0u) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // Waited for, a receiver that is not there yet is no failure.
    platform::LircSource later(std::string(dir) + "/lirc9");
    std::string error;
    test::RecordedNotices notices;
    EXPECT_TRUE(later.open(error, true));
    EXPECT_FALSE(later.present());
    unlink(fifo.c_str());
    unlink(file.c_str());
    rmdir(dir);
}

// libsigrok's own failure becomes the message of the file.
TEST(SigrokCapture, AFileThatIsNoSessionSaysSo) {
    char path[] = "/tmp/spion-sr-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "PK\x03\x04 no zip", 11), 11);
    close(fd);
    Timings t;
    std::string error;
    EXPECT_FALSE(platform::sigrok::read(path, 0, t, error));
    EXPECT_NE(error.find("no sigrok session file"), std::string::npos) << error;
    unlink(path);
}

}  // namespace
