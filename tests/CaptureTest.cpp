// Timed captures: what --record writes (pcapng) and how a file: replay
// brings it in again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/line/FileReplay.h"
#include "platform/line/Pcapng.h"
#include "platform/line/Recorder.h"
#include "tests/CaptureReplay.h"
#include "tests/RecordedNotices.h"

namespace {

using platform::LineSettings;
using platform::Parity;
using platform::pcapng::Reader;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kEpoch = 1'800'000'000LL * 1'000'000'000;  // the capture's clock at machine moment 0
const LineSettings k2400{2400, 8, Parity::Odd, 1, false, true};
const LineSettings k4800{4800, 8, Parity::None, 1, false, true};

struct FixedClock : platform::WallClock {
    std::int64_t realTime(std::int64_t now) override { return kEpoch + now; }
};

// A file of its own for each test (tests run in parallel).
struct TempFile {
    std::string path;
    TempFile() {
        char name[] = "/tmp/spion-capture-XXXXXX";
        close(mkstemp(name));
        path = name;
    }
    ~TempFile() { unlink(path.c_str()); }
    // A capture recorder appending to the file.
    std::unique_ptr<platform::Recorder> record(platform::WallClock& clock) const {
        return std::make_unique<platform::Recorder>(open(path.c_str(), O_WRONLY | O_APPEND), "test",
                                                    platform::Recorder::Format::Capture, clock);
    }
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> all;
        const int fd = open(path.c_str(), O_RDONLY);
        std::uint8_t buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) all.insert(all.end(), buffer, buffer + n);
        close(fd);
        return all;
    }
};

struct Seen {
    std::uint32_t section;
    std::string interface;
    std::int64_t time;
    std::vector<std::uint8_t> data;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    out << "{section " << s.section << ", " << s.interface << ", " << s.time << ",";
    for (std::uint8_t b : s.data) out << " " << std::hex << int(b) << std::dec;
    return out << "}";
}

// Feeds `bytes` `piece` at a time and collects the packets.
std::vector<Seen> readAll(const std::vector<std::uint8_t>& bytes, std::size_t piece, Reader::Result& last) {
    Reader reader;
    std::vector<Seen> seen;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        reader.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
        platform::pcapng::Packet p;
        while ((last = reader.next(p)) == Reader::Result::Packet)
            seen.push_back({p.section, std::string(p.interface), p.time, {p.data, p.data + p.size}});
        if (last == Reader::Result::Broken) break;
    }
    return seen;
}

// What the recorder writes reads back stretch by stretch with each one's
// port and the moment its last byte came in, however a pipe cuts it up:
// catches wrong block lengths, padding and options, a stretch cut inside a
// host read, and interfaces numbered apart from the packets that use them.
TEST(Capture, StretchesReadBackWithTheirPortAndTime) {
    TempFile file;
    FixedClock clock;
    {
        const auto recorder = file.record(clock);
        const int com1 = recorder->addPort("COM1", "/dev/ttyUSB0"), com2 = recorder->addPort("COM2", "sim");
        // One read of three bytes: taken together, one character time apart.
        recorder->put(com1, k2400, 0x55, 10 * kMs, 20 * kMs);
        recorder->put(com1, k2400, 0xFF, 15 * kMs, 20 * kMs);
        recorder->put(com1, k2400, 0x00, 20 * kMs, 20 * kMs);
        recorder->put(com2, k2400, 0x01, 25 * kMs, 25 * kMs);
        recorder->put(com1, k2400, 0x10, 900 * kMs, 900 * kMs);    // after a pause
        recorder->put(com1, k4800, 0x20, 1500 * kMs, 1500 * kMs);  // the setup changed the rate
    }
    const std::vector<Seen> expected = {
        {1, "COM1", kEpoch + 20 * kMs, {0x55, 0xFF, 0x00}},
        {1, "COM2", kEpoch + 25 * kMs, {0x01}},
        {1, "COM1", kEpoch + 900 * kMs, {0x10}},
        {1, "COM1", kEpoch + 1500 * kMs, {0x20}},
    };
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1 << 16}}) {
        Reader::Result last;
        EXPECT_EQ(readAll(file.bytes(), piece, last), expected) << "fed " << piece << " bytes at a time";
        EXPECT_EQ(last, Reader::Result::More);
    }
}

// Each packet of a little-endian capture with its packet comments.
struct Commented {
    std::vector<std::uint8_t> data;
    std::vector<std::string> comments;
    bool operator==(const Commented&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Commented& c) {
    out << "{" << c.data.size() << " bytes";
    for (const std::string& comment : c.comments) out << ", \"" << comment << "\"";
    return out << "}";
}

std::vector<Commented> commented(const std::vector<std::uint8_t>& file) {
    const auto word = [&](std::size_t at) {
        return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24;
    };
    const auto half = [&](std::size_t at) { return std::size_t(file[at] | file[at + 1] << 8); };
    std::vector<Commented> packets;
    for (std::size_t at = 0; at + 12 <= file.size(); at += word(at + 4)) {
        if (word(at) != 6) continue;
        const std::size_t captured = word(at + 20), end = at + word(at + 4) - 4;
        Commented& packet = packets.emplace_back();
        packet.data.assign(file.begin() + at + 28, file.begin() + at + 28 + captured);
        for (std::size_t option = at + 28 + (captured + 3) / 4 * 4; option + 4 <= end && half(option) != 0;
             option += 4 + (half(option + 2) + 3) / 4 * 4)
            if (half(option) == 1)
                packet.comments.emplace_back(file.begin() + option + 4, file.begin() + option + 4 + half(option + 2));
    }
    return packets;
}

// The lines the protocol view shows ride on the packets as comments: on
// the stretch being gathered, of the port whose byte came last; after the
// program waited, on the next stretch; at the end, on a packet of no bytes.
// A replay reads the bytes as ever. Catches a line lost, put on the other
// port or on a stretch before the one it names, and comments that break
// the blocks.
TEST(Capture, ShownLinesRideOnTheirStretches) {
    TempFile file;
    FixedClock clock;
    {
        const auto recorder = file.record(clock);
        const int com1 = recorder->addPort("COM1", "sim"), com2 = recorder->addPort("COM2", "sim");
        recorder->put(com2, k2400, 0x01, 5 * kMs, 5 * kMs);
        recorder->put(com1, k2400, 0x10, 10 * kMs, 10 * kMs);
        recorder->put(com1, k2400, 0xEF, 15 * kMs, 10 * kMs);
        recorder->note("Request $10 Alive");
        recorder->flush();  // the program waits: the line falls quiet
        recorder->note("Noise: 12");
        recorder->put(com1, k2400, 0x55, 900 * kMs, 900 * kMs);
        recorder->note("Noise: 34");
        recorder->flush();
        recorder->note("Damaged: cut short after 1 bytes: 55");  // the end shows what was open
    }
    const std::vector<Commented> expected = {
        {{0x01}, {}},
        {{0x10, 0xEF}, {"Request $10 Alive"}},
        {{0x55}, {"Noise: 12", "Noise: 34"}},
        {{}, {"Damaged: cut short after 1 bytes: 55"}},
    };
    EXPECT_EQ(commented(file.bytes()), expected);
    Reader::Result last;
    const std::vector<Seen> seen = readAll(file.bytes(), 7, last);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].data, (std::vector<std::uint8_t>{0x10, 0xEF}));
    EXPECT_EQ(seen[3].data, std::vector<std::uint8_t>{});
    EXPECT_EQ(last, Reader::Result::More);
}

// Another writer's capture: big-endian, microseconds or binary fractions
// of a second, an offset in seconds; a second section after the first.
// Catches byte order and time resolution read wrong.
TEST(Capture, AnyByteOrderAndResolutionGivesNanoseconds) {
    struct Case {
        std::uint8_t resolution;
        std::uint64_t stamp;
        std::int64_t offsetSeconds;
        std::int64_t ns;
    };
    const Case cases[] = {
        {6, 1'500'000, 0, 1'500'000'000},               // microseconds, the default
        {3, 2'500, 10, 12'500'000'000},                 // milliseconds, 10 s offset
        {0x80 | 10, 3 * 1024 + 512, 0, 3'500'000'000},  // 2^-10 s
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out;
        const auto be32 = [&](std::uint32_t v) {
            for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
        };
        const auto be16 = [&](std::uint16_t v) {
            out.push_back(static_cast<std::uint8_t>(v >> 8));
            out.push_back(static_cast<std::uint8_t>(v));
        };
        for (int section = 0; section < 2; ++section) {
            be32(0x0A0D0D0A), be32(28), be32(0x1A2B3C4D), be16(1), be16(0), be32(~0u), be32(~0u), be32(28);
            // Interface: link type 147, snapshot 0, if_name "COM1", if_tsresol, if_tsoffset.
            be32(1), be32(48), be16(147), be16(0), be32(0);
            be16(2), be16(4), out.insert(out.end(), {'C', 'O', 'M', '1'});
            be16(9), be16(1), out.insert(out.end(), {c.resolution, 0, 0, 0});
            be16(14), be16(8), be32(0), be32(static_cast<std::uint32_t>(c.offsetSeconds));
            be32(48);
            be32(6), be32(36), be32(0), be32(static_cast<std::uint32_t>(c.stamp >> 32)),
                be32(static_cast<std::uint32_t>(c.stamp)), be32(2), be32(2);
            out.insert(out.end(), {0xAB, 0xCD, 0, 0});
            be32(36);
        }
        Reader::Result last;
        const std::vector<Seen> seen = readAll(out, 5, last);
        const std::vector<Seen> expected = {{1, "COM1", c.ns, {0xAB, 0xCD}}, {2, "COM1", c.ns, {0xAB, 0xCD}}};
        EXPECT_EQ(seen, expected) << "resolution " << int(c.resolution);
    }
}

// What is no capture, or a broken one, stops the reader with a reason; it
// never waits for bytes that a block's absurd length asks for.
TEST(Capture, BrokenBlocksStopTheReader) {
    const std::vector<std::vector<std::uint8_t>> cases = {
        {0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00},  // no section header first
        {0x0A, 0x0D, 0x0D, 0x0A, 0x1C, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44},  // no byte-order magic
        {0x0A, 0x0D, 0x0D, 0x0A, 0x0D, 0x00, 0x00, 0x00, 0x4D, 0x3C, 0x2B, 0x1A},  // length not a multiple of 4
        {0x0A, 0x0D, 0x0D, 0x0A, 0x00, 0x00, 0x00, 0x7F, 0x4D, 0x3C, 0x2B, 0x1A},  // 2 GB block
        {0x0A, 0x0D, 0x0D, 0x0A, 0x10, 0x00, 0x00, 0x00, 0x4D, 0x3C, 0x2B, 0x1A, 0x14, 0, 0, 0},  // lengths differ
    };
    for (const auto& bytes : cases) {
        Reader::Result last;
        EXPECT_TRUE(readAll(bytes, bytes.size(), last).empty());
        EXPECT_EQ(last, Reader::Result::Broken) << "case of " << bytes.size() << " bytes";
    }
}

struct Arrival {
    std::uint8_t value;
    std::int64_t time;
    bool operator==(const Arrival&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Arrival& a) {
    return out << "{" << std::hex << int(a.value) << std::dec << " at " << a.time << "}";
}

// Services the replay at `now` and takes what came in.
std::vector<Arrival> takeAt(platform::FileReplay& replay, std::int64_t now) {
    replay.service(now);
    std::vector<Arrival> got;
    while (const platform::RxByte* b = replay.peek()) {
        got.push_back({b->value, b->time});
        replay.pop();
    }
    return got;
}

// A replay brings each stretch in at its moment counted from the start, its
// bytes stamped a character time apart as a read brings them; its clock is
// the capture's; the part appended later comes a second after the end of the
// first. Catches stretches that come too early or all at once, a replay
// that waits for the dead time before its first bytes, and a clock off by
// the start.
TEST(Capture, ReplayBringsEachStretchInAtItsMoment) {
    TempFile file;
    FixedClock clock;
    for (int part = 0; part < 2; ++part) {
        const auto recorder = file.record(clock);
        const int com1 = recorder->addPort("COM1", "dev");
        recorder->put(com1, k2400, 0x55, 5000 * kMs, 5000 * kMs);
        recorder->put(com1, k2400, 0xFF, 5000 * kMs, 5000 * kMs);
        recorder->put(com1, k2400, 0x10, 5400 * kMs, 5400 * kMs);
    }
    platform::FileReplay replay(file.path, true, "COM1");
    std::string error;
    ASSERT_TRUE(replay.open(error)) << error;
    EXPECT_TRUE(replay.timed());
    replay.setLine(k2400);
    const std::int64_t start = 77 * kMs, ct = k2400.characterTime();
    EXPECT_EQ(takeAt(replay, start), (std::vector<Arrival>{{0x55, start}, {0xFF, start}}));
    std::int64_t time = 0;
    ASSERT_TRUE(replay.captureTime(start + 10 * kMs, time));
    EXPECT_EQ(time, kEpoch + 5010 * kMs);
    EXPECT_EQ(replay.nextArrival(), start + 400 * kMs);
    EXPECT_TRUE(takeAt(replay, start + 399 * kMs).empty());
    EXPECT_EQ(takeAt(replay, start + 450 * kMs), (std::vector<Arrival>{{0x10, start + 400 * kMs}}));
    // The appended part: one second after the last bytes of the first.
    const std::int64_t second = start + 1400 * kMs;
    EXPECT_EQ(replay.nextArrival(), second);
    EXPECT_EQ(takeAt(replay, second), (std::vector<Arrival>{{0x55, second - ct}, {0xFF, second}}));
    ASSERT_TRUE(replay.captureTime(second, time));
    EXPECT_EQ(time, kEpoch + 5000 * kMs);
    EXPECT_EQ(takeAt(replay, second + 400 * kMs), (std::vector<Arrival>{{0x10, second + 400 * kMs}}));
    EXPECT_TRUE(replay.finished());
}

// Catches a FIFO clear that keeps what a paced replay brought in by then (a
// live line loses it, and so does the replay of its capture) or that loses
// a fast replay's bytes: a paced replay drops and counts the stretches due
// by the moment, also one not brought in yet, and the later ones come at
// their moments; a fast one waits for the program and drops nothing.
TEST(Capture, FlushDropsWhatAPacedReplayBroughtInByThen) {
    TempFile file;
    FixedClock clock;
    {
        const auto recorder = file.record(clock);
        const int com1 = recorder->addPort("COM1", "dev");
        for (const auto& [value, ms] :
             {std::pair{0x55, 5000}, {0xFF, 5000}, {0x10, 5100}, {0x20, 5300}, {0x21, 5300}, {0x30, 5600}})
            recorder->put(com1, k2400, static_cast<std::uint8_t>(value), ms * kMs, ms * kMs);
    }
    for (const bool fast : {false, true}) {
        platform::FileReplay replay(file.path, fast, "COM1");
        std::string error;
        ASSERT_TRUE(replay.open(error)) << error;
        replay.setLine(k2400);
        const std::int64_t start = 77 * kMs;
        EXPECT_EQ(takeAt(replay, start).size(), 2u);
        replay.service(start + 150 * kMs);  // 0x10 came in; 0x20 0x21 are due at 300 ms
        EXPECT_EQ(replay.waits(), fast);
        EXPECT_EQ(replay.flushInput(start + 350 * kMs), fast ? 0u : 3u);
        std::vector<std::uint8_t> later;
        for (const Arrival& a : takeAt(replay, start + 700 * kMs)) later.push_back(a.value);
        const std::vector<std::uint8_t> expected =
            fast ? std::vector<std::uint8_t>{0x10, 0x20, 0x21, 0x30} : std::vector<std::uint8_t>{0x30};
        EXPECT_EQ(later, expected) << fast;
    }
}

// A capture through a FIFO whose writer starts a while after the replay: its
// first stretch comes in when it is read, and the capture's clock counts
// from then. Catches the first bytes placed at the replay's start, in the
// past, so that the clock ran ahead of the capture by the writer's delay.
TEST(Capture, PipedReplayStartsWithItsFirstBytes) {
    TempFile file;
    FixedClock clock;
    {
        const auto recorder = file.record(clock);
        const int com1 = recorder->addPort("COM1", "dev");
        recorder->put(com1, k2400, 0x55, 5000 * kMs, 5000 * kMs);
        recorder->put(com1, k2400, 0x10, 5400 * kMs, 5400 * kMs);
    }
    const std::vector<std::uint8_t> capture = file.bytes();
    unlink(file.path.c_str());
    ASSERT_EQ(mkfifo(file.path.c_str(), 0600), 0);
    platform::FileReplay replay(file.path, true, "COM1");
    std::string error;
    ASSERT_TRUE(replay.open(error)) << error;
    replay.setLine(k2400);
    const std::int64_t start = 77 * kMs, late = start + 300 * kMs;
    EXPECT_TRUE(takeAt(replay, start).empty());
    const int writer = open(file.path.c_str(), O_WRONLY);
    ASSERT_EQ(write(writer, capture.data(), capture.size()), static_cast<ssize_t>(capture.size()));
    close(writer);
    EXPECT_EQ(takeAt(replay, late), (std::vector<Arrival>{{0x55, late}}));
    std::int64_t time = 0;
    ASSERT_TRUE(replay.captureTime(late, time));
    EXPECT_EQ(time, kEpoch + 5000 * kMs);
    EXPECT_TRUE(takeAt(replay, late + 399 * kMs).empty());
    EXPECT_EQ(takeAt(replay, late + 400 * kMs), (std::vector<Arrival>{{0x10, late + 400 * kMs}}));
}

// Catches a character device that reads nothing (/dev/null) taken for a
// FIFO still waiting for its writer: its replay never ended.
TEST(Capture, ACharacterDeviceEndsWhereItReadsNothing) {
    for (const bool fast : {true, false}) {
        platform::FileReplay replay("/dev/null", fast);
        std::string error;
        ASSERT_TRUE(replay.open(error)) << error;
        replay.setLine(k2400);
        replay.service(0);
        EXPECT_EQ(replay.peek(), nullptr) << fast;
        EXPECT_TRUE(replay.finished()) << fast;
    }
}

// Of a capture of two ports, a replay on one of them gets that port's
// bytes; on a port the capture does not have, the first one with bytes.
TEST(Capture, ReplayTakesItsOwnPort) {
    TempFile file;
    FixedClock clock;
    {
        const auto recorder = file.record(clock);
        const int com1 = recorder->addPort("COM1", "a"), com2 = recorder->addPort("COM2", "b");
        recorder->put(com2, k2400, 0x22, 10 * kMs, 10 * kMs);
        recorder->put(com1, k2400, 0x11, 20 * kMs, 20 * kMs);
    }
    for (const auto& [port, value] : {std::pair{"COM1", 0x11}, {"COM2", 0x22}, {"COM3", 0x22}}) {
        platform::FileReplay replay(file.path, true, port);
        std::string error;
        ASSERT_TRUE(replay.open(error)) << error;
        replay.setLine(k2400);
        const std::vector<Arrival> got = takeAt(replay, 0);
        ASSERT_EQ(got.size(), 1u) << port;
        EXPECT_EQ(got[0].value, value) << port;
    }
}

// A little-endian capture built field by field, as another program may
// write one: any link type, time resolution and offset.
struct Crafted {
    std::vector<std::uint8_t> out;
    void u16(std::uint16_t v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
    void u32(std::uint32_t v) { u16(std::uint16_t(v)), u16(std::uint16_t(v >> 16)); }
    void u64(std::uint64_t v) { u32(std::uint32_t(v)), u32(std::uint32_t(v >> 32)); }
    void section() { u32(0x0A0D0D0A), u32(28), u32(0x1A2B3C4D), u16(1), u16(0), u64(~0ull), u32(28); }
    void interface(std::uint16_t link, std::uint8_t resolution = 9, std::int64_t offsetSeconds = 0) {
        u32(1), u32(48), u16(link), u16(0), u32(0);
        u16(2), u16(4), out.insert(out.end(), {'C', 'O', 'M', '1'});
        u16(9), u16(1), out.insert(out.end(), {resolution, 0, 0, 0});
        u16(14), u16(8), u64(static_cast<std::uint64_t>(offsetSeconds));
        u32(48);
    }
    void packet(std::uint32_t interface, std::uint64_t stamp, std::size_t size, std::uint8_t fill = 0x55) {
        const std::uint32_t length = static_cast<std::uint32_t>(32 + (size + 3) / 4 * 4);
        u32(6), u32(length), u32(interface), u32(std::uint32_t(stamp >> 32)), u32(std::uint32_t(stamp));
        u32(std::uint32_t(size)), u32(std::uint32_t(size));
        out.insert(out.end(), size, fill);
        out.insert(out.end(), (4 - size % 4) % 4, 0);
        u32(length);
    }
};

// Catches what crafted files did to the reader: a packet block of a serial
// line far longer than any record (16 MB cost 445 MB), times whose offset or
// scaling overflow a signed integer, and packets on an interface the
// capture never describes passed over without a trace.
TEST(Capture, CraftedBlocksAndTimesAreRefusedOrCounted) {
    struct Case {
        const char* what;
        std::uint16_t link;
        std::uint8_t resolution;
        std::int64_t offsetSeconds;
        std::uint32_t interface;
        std::uint64_t stamp;
        std::size_t size;
        Reader::Result last;
        std::size_t packets;
    };
    const Case cases[] = {
        {"a serial packet of the longest kind", 147, 9, 0, 0, 1, 65'000, Reader::Result::More, 1},
        {"a serial packet longer than a record holds", 147, 9, 0, 0, 1, 70'000, Reader::Result::Broken, 0},
        {"as long a packet of Ethernet", 1, 9, 0, 0, 1, 70'000, Reader::Result::More, 1},
        {"nanoseconds beyond 2116", 147, 9, 0, 0, ~0ull, 4, Reader::Result::Broken, 0},
        {"seconds that overflow when scaled", 147, 0, 0, 0, 1ull << 40, 4, Reader::Result::Broken, 0},
        {"an offset that overflows when scaled", 147, 9, INT64_MAX, 0, 1, 4, Reader::Result::Broken, 0},
        {"an offset and a stamp that overflow their sum", 147, 9, 9'000'000'000, 0, ~0ull >> 1, 4,
         Reader::Result::Broken, 0},
        {"a packet on an undescribed interface", 147, 9, 0, 3, 1, 4, Reader::Result::More, 0},
    };
    for (const Case& c : cases) {
        Crafted capture;
        capture.section();
        capture.interface(c.link, c.resolution, c.offsetSeconds);
        capture.packet(c.interface, c.stamp, c.size);
        Reader reader;
        reader.feed(capture.out.data(), capture.out.size());
        platform::pcapng::Packet packet;
        std::size_t packets = 0;
        Reader::Result last;
        while ((last = reader.next(packet)) == Reader::Result::Packet) ++packets;
        EXPECT_EQ(last, c.last) << c.what << ": " << reader.fault();
        EXPECT_EQ(packets, c.packets) << c.what;
        EXPECT_EQ(reader.undescribed(), c.interface == 0 ? 0u : 1u) << c.what;
    }
}

// A replay says what it passed over once the capture has been read: the
// packets of another link type (a capture of loopback was replayed as
// serial bytes), those on an interface never described (63 packets replayed
// as nothing, without a word), and a time that jumps by centuries, which
// comes in a second after the packet before instead of never.
TEST(Capture, ReplayNamesWhatItPassedOver) {
    struct Case {
        const char* what;
        std::vector<std::uint16_t> links;                              // the interfaces described
        std::vector<std::pair<std::uint32_t, std::uint64_t>> packets;  // interface, stamp in ns
        std::size_t bytes;                                             // that come in
        const char* notice;
    };
    const std::uint64_t t = 1'000'000'000'000'000'000ull;
    const Case cases[] = {
        {"loopback beside the line",
         {0, 147},
         {{0, t}, {1, t + 1}, {0, t + 2}},
         4,
         "2 packets of link type 0 (BSD loopback) were passed over: no serial line's bytes"},
        {"undescribed interfaces",
         {147},
         {{5, t}, {5, t + 1}, {0, t + 2}},
         4,
         "2 packets on interface 5 (or others the capture does not describe) were passed over"},
        {"a jump of 95 years",
         {147},
         {{0, t}, {0, t + 3'000'000'000'000'000'000ull}},
         8,
         "1 packet came in a second after the one before: their time jumped by more than a year"},
    };
    for (const Case& c : cases) {
        Crafted capture;
        capture.section();
        for (std::uint16_t link : c.links) capture.interface(link);
        for (const auto& [interface, stamp] : c.packets) capture.packet(interface, stamp, 4);
        TempFile file;
        const int fd = open(file.path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_EQ(write(fd, capture.out.data(), capture.out.size()), static_cast<ssize_t>(capture.out.size()));
        close(fd);
        test::RecordedNotices notices;
        platform::FileReplay replay(file.path, true, "COM1");
        std::string error;
        ASSERT_TRUE(replay.open(error)) << error;
        replay.setLine(k2400);
        std::size_t bytes = 0;
        for (std::int64_t now = 0; !replay.finished() && now < 10 * platform::kNsPerSecond; now += 100 * kMs)
            bytes += takeAt(replay, now).size();
        EXPECT_EQ(bytes, c.bytes) << c.what;
        ASSERT_FALSE(notices.texts.empty()) << c.what;
        EXPECT_EQ(notices.texts.back(), file.path + ": " + c.notice) << c.what;
    }
}

// The capture fuzz target's corpus (crafted files that once overflowed the
// time arithmetic, four places; huge blocks; foreign link types), replayed
// whole, fast and paced: under the sanitizer build any overflow stops the
// test. Catches a crash, an overflow and a replay that never ends.
TEST(Capture, FuzzCorpusReplaysToItsEnd) {
    const std::filesystem::path corpus = SPION_SOURCE_DIR "/tests/fuzz/corpus/FuzzCapture";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        for (const bool fast : {true, false})
            EXPECT_TRUE(test::replayWhole(bytes.data(), bytes.size(), fast)) << entry.path() << (fast ? " fast" : "");
        ++files;
    }
    EXPECT_GT(files, 0);
}

}  // namespace
