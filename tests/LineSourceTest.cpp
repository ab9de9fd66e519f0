// What feeds the UART: the host serial settings, the simulated bricks, a
// real pseudo-terminal, a FIFO and a server on 127.0.0.1.
#include <gtest/gtest.h>
#include <poll.h>

#include <fcntl.h>
#include <linux/sockios.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/line/DeviceSource.h"
#include "platform/line/RemoteSource.h"
#include "platform/line/RxQueue.h"
#include "platform/line/SimBricks.h"
#include "platform/line/SimLine.h"
#include "platform/line/Termios2.h"
#include "platform/pc/Uart16550.h"
#include "tests/Loopback.h"
#include "tests/RecordedNotices.h"

namespace {

using platform::LineSettings;
using platform::Parity;

// The queue grows while bytes wrap around its end: order and times survive.
TEST(HostQueue, GrowingAcrossTheWrapKeepsTheOrder) {
    platform::RxQueue queue;
    std::uint8_t next = 0, expected = 0;
    const auto add = [&](int n) {
        for (int i = 0; i < n; ++i, ++next) queue.push_back({next, 0, next * 10});
    };
    const auto take = [&](int n) {
        for (int i = 0; i < n; ++i, ++expected) {
            ASSERT_FALSE(queue.empty());
            EXPECT_EQ(queue.front().value, expected);
            EXPECT_EQ(queue.front().time, expected * 10);
            queue.pop_front();
        }
    };
    add(200);
    take(150);
    add(1000);  // wraps, then doubles twice with the head in the middle
    EXPECT_EQ(queue.size(), 1050u);
    take(1050);
    EXPECT_TRUE(queue.empty());
    add(3);
    queue.clear();
    EXPECT_TRUE(queue.empty());
    add(1);
    EXPECT_EQ(queue.front().value, next - 1);
    // A backlog's memory goes back once it is worked off.
    add(100000);
    EXPECT_GE(queue.capacity(), 100001u);
    queue.clear();
    expected = next;
    add(1);
    take(1);
    EXPECT_LE(queue.capacity(), 4096u);
}

// A pseudo-terminal hides PARENB and the data bits, so the full request the
// code makes is checked here, for every format the setup dialog offers.
TEST(HostSerial, TermiosRequestCarriesTheWholeLineFormat) {
    const platform::TtyBits& b = platform::ttyBits();
    struct Case {
        LineSettings line;
        unsigned size, parity;
        bool twoStops;
    };
    const Case cases[] = {
        {{2400, 8, Parity::Odd, 1}, b.cs8, b.parenb | b.parodd, false},
        {{23040, 7, Parity::Even, 2}, b.cs7, b.parenb, true},
        {{1440, 6, Parity::Mark, 1}, b.cs6, b.parenb | b.cmspar | b.parodd, false},
        {{75, 5, Parity::Space, 2}, b.cs5, b.parenb | b.cmspar, true},
        {{115200, 8, Parity::None, 1}, b.cs8, 0, false},
    };
    for (const Case& c : cases) {
        platform::TtyState base;
        base.cflag = b.parenb | b.cstopb | b.cs5;  // leftovers that must go
        base.iflag = b.istrip;
        const platform::TtyState r = platform::ttyRequest(base, c.line);
        SCOPED_TRACE(c.line.baud);
        EXPECT_EQ(r.cflag & b.csize, c.size);
        EXPECT_EQ(r.cflag & (b.parenb | b.parodd | b.cmspar), c.parity);
        EXPECT_EQ((r.cflag & b.cstopb) != 0, c.twoStops);
        EXPECT_EQ(r.cflag & b.cbaud, b.bother);
        EXPECT_TRUE(r.cflag & b.clocal);
        EXPECT_TRUE(r.cflag & b.cread);
        EXPECT_EQ(r.ispeed, c.line.baud);
        EXPECT_EQ(r.ospeed, c.line.baud);
        EXPECT_EQ(r.iflag, b.inpck | b.parmrk);  // errors marked, nothing stripped
    }
}

// Bytes as a receiver set to `line` hears them sent on the simulated line.
std::vector<platform::RxByte> hear(const std::vector<std::uint8_t>& sent, const LineSettings& line) {
    platform::SimLine sim;
    sim.service(0);
    sim.setLine(line);
    sim.send(1'000'000, sent.data(), static_cast<int>(sent.size()));
    std::vector<platform::RxByte> got;
    while (const platform::RxByte* b = sim.peek()) {
        got.push_back(*b);
        sim.pop();
    }
    return got;
}

TEST(SimulatedBricks, MatchingLineHearsExactlyWhatWasSent) {
    const std::vector<std::uint8_t> packet = {0x55, 0xFF, 0x00, 0xF7, 0x08, 0x97, 0x68, 0x8E, 0x71};
    const auto got = hear(packet, {2400, 8, Parity::Odd, 1});
    ASSERT_EQ(got.size(), packet.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].value, packet[i]);
        EXPECT_EQ(got[i].errors, 0);
        if (i) {
            EXPECT_GT(got[i].time, got[i - 1].time);
        }
    }
}

TEST(SimulatedBricks, OtherFormatsHearWhatHardwareWould) {
    const std::vector<std::uint8_t> packet = {0x55, 0xFF, 0x00, 0xF7, 0x08, 0x97, 0x68, 0x8E, 0x71};
    // Seven data bits: the eighth becomes the "parity" bit; values lose bit 7.
    auto seven = hear(packet, {2400, 7, Parity::None, 1});
    ASSERT_FALSE(seven.empty());
    EXPECT_EQ(seven[1].value, 0x7F);
    EXPECT_EQ(seven[5].value, 0x17);
    // Even parity on an odd-parity line: every byte has a parity error.
    for (const auto& b : hear(packet, {2400, 8, Parity::Even, 1})) EXPECT_TRUE(b.errors & platform::kParityError);
    // Twice the rate: more, wrong bytes, with framing errors among them.
    auto fast = hear(packet, {4800, 8, Parity::Odd, 1});
    int framing = 0, right = 0;
    for (std::size_t i = 0; i < fast.size(); ++i) {
        framing += (fast[i].errors & platform::kFramingError) != 0;
        right += i < packet.size() && fast[i].value == packet[i] && !fast[i].errors;
    }
    EXPECT_GT(framing, 0);
    EXPECT_LT(right, 3);
}

// Catches a FIFO clear on the simulated line that miscounts what it drops,
// or starts hunting for a start bit in the middle of a frame under way (a
// UART's shift register is not cleared): the bytes complete by the moment
// are dropped and counted, the one under way comes whole.
TEST(SimulatedBricks, FlushDropsTheBytesCompleteByThenAndKeepsTheOneUnderWay) {
    platform::SimLine sim;
    sim.service(0);
    sim.setLine({2400, 8, Parity::Odd, 1});
    const std::uint8_t sent[] = {0x55, 0xFF, 0x00, 0xF7, 0x08};
    const std::int64_t start = 1'000'000, frame = platform::SimLine::kFrameBits * platform::SimLine::kBitTime;
    sim.send(start, sent, 5);
    EXPECT_EQ(sim.flushInput(start + 3 * frame + frame / 2), 3u);
    std::vector<std::uint8_t> got;
    for (const platform::RxByte* b; (b = sim.peek()); sim.pop()) {
        EXPECT_EQ(b->errors, 0);
        got.push_back(b->value);
    }
    EXPECT_EQ(got, (std::vector<std::uint8_t>{0xF7, 0x08}));
}

TEST(SimulatedBricks, ConversationHasMasterAndSlavePackets) {
    platform::SimBricks sim(7);
    sim.service(0);
    sim.setLine({2400, 8, Parity::Odd, 1});
    int masters = 0, slaves = 0;
    std::vector<std::uint8_t> window;
    for (int i = 0; i < 900; ++i) {
        const platform::RxByte* b = sim.peek();
        ASSERT_NE(b, nullptr);
        window.push_back(b->value);
        sim.pop();
        if (window.size() >= 6 && window[window.size() - 6] == 0x55 && window[window.size() - 3] == 0xF7) {
            const std::uint8_t m = window.back();
            masters += (m & 0x80) != 0;
            slaves += (m & 0xF8) == 0x08;
        }
    }
    EXPECT_GT(masters, 20);
    EXPECT_GT(slaves, 20);
}

struct PtyPair : testing::Test {
    int master = -1, slave = -1;
    std::string path;
    void SetUp() override {
        char name[256];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);  // a read finds nothing at once
        path = name;
    }
    void TearDown() override {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    // Waits until the source's descriptor has input, at most two seconds.
    static bool readable(const platform::DeviceSource& source) {
        pollfd p{source.fd(), POLLIN, 0};
        return poll(&p, 1, 2000) == 1;
    }
    // What the source holds now.
    static std::vector<std::uint8_t> takeAll(platform::DeviceSource& source) {
        std::vector<std::uint8_t> got;
        for (; const platform::RxByte* b = source.peek(); source.pop()) got.push_back(b->value);
        return got;
    }
    // The source's bytes, until `count` have come or the line stays quiet.
    std::vector<std::uint8_t> readAll(platform::DeviceSource& source, std::size_t count) {
        std::vector<std::uint8_t> got;
        for (std::int64_t t = 0; got.size() < count && readable(source); ++t) {
            source.service(t);
            const std::vector<std::uint8_t> more = takeAll(source);
            got.insert(got.end(), more.begin(), more.end());
        }
        return got;
    }
};

// Catches a 0xFF lost or doubled by the parity marking.
TEST_F(PtyPair, BytesWrittenToThePeerArriveUnchanged) {
    platform::DeviceSource source(path);
    std::string error;
    ASSERT_TRUE(source.open(error)) << error;
    source.setLine({2400, 8, Parity::Odd, 1, false, true});
    const std::uint8_t bytes[] = {0x55, 0xFF, 0x00, 0xF7, 0xFF, 0xFF, 0x00, 0x41};
    ASSERT_EQ(write(master, bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
    EXPECT_EQ(readAll(source, sizeof bytes), std::vector<std::uint8_t>(bytes, bytes + sizeof bytes));
    platform::TtyState now;
    ASSERT_TRUE(platform::ttyGet(slave, now));
    EXPECT_EQ(now.ospeed, 2400u);
}

// Catches a FIFO clear that counts the kernel's bytes as it holds them (with
// PARMRK every data 0xFF is two) or drops what comes after it: what the
// source and the kernel held is dropped and counted as the line brought it.
TEST_F(PtyPair, FlushDropsAndCountsWhatTheSourceAndTheKernelHeld) {
    platform::DeviceSource source(path);
    std::string error;
    ASSERT_TRUE(source.open(error)) << error;
    source.setLine({2400, 8, Parity::Odd, 1, false, true});
    const std::uint8_t held[] = {0x55, 0xFF, 0x00, 0xF7, 0xFF};
    ASSERT_EQ(write(master, held, sizeof held), static_cast<ssize_t>(sizeof held));
    ASSERT_TRUE(readable(source));
    source.service(0);  // the source holds these
    const std::uint8_t waiting[] = {0xFF, 0xFF, 0x10, 0xEF};
    ASSERT_EQ(write(master, waiting, sizeof waiting), static_cast<ssize_t>(sizeof waiting));
    ASSERT_TRUE(readable(source));  // the kernel holds these
    EXPECT_EQ(source.flushInput(1), sizeof held + sizeof waiting);
    EXPECT_EQ(source.peek(), nullptr);
    const std::uint8_t after[] = {0x41, 0xFF};
    ASSERT_EQ(write(master, after, sizeof after), static_cast<ssize_t>(sizeof after));
    EXPECT_EQ(readAll(source, sizeof after), std::vector<std::uint8_t>(after, after + sizeof after));
}

// Bytes that waited in the device before the program had set its line (a
// device that came back, a program going on after Ctrl-Z) came in without
// parity marks: they are dropped, and what comes from then on arrives
// whole. Catches FF 00 x of such a packet read as a byte x with a parity
// error (a packet that lost its FF 00 after the device came back), and such
// a loss not said once the system had set its line (before, its own set-up
// clears the receiver).
TEST_F(PtyPair, BytesFromBeforeTheLineWasSetAreDropped) {
    test::RecordedNotices notices;
    platform::TtyState raw;
    ASSERT_TRUE(platform::ttyGet(slave, raw));
    raw.iflag = 0;
    raw.lflag = 0;  // as socat leaves a pty, or another program a device
    ASSERT_TRUE(platform::ttySet(slave, raw));
    const std::uint8_t early[] = {0x55, 0xFF, 0x00, 0xF7, 0x08};
    const std::uint8_t later[] = {0x55, 0xFF, 0x00, 0x10, 0xEF};
    const std::vector<std::uint8_t> whole(later, later + sizeof later);
    platform::DeviceSource source(path);
    std::string error;
    ASSERT_EQ(write(master, early, sizeof early), static_cast<ssize_t>(sizeof early));
    ASSERT_TRUE(source.open(error)) << error;
    source.setLine({2400, 8, Parity::Odd, 1, false, true});
    ASSERT_EQ(write(master, later, sizeof later), static_cast<ssize_t>(sizeof later));
    EXPECT_EQ(readAll(source, sizeof later), whole);
    EXPECT_TRUE(notices.texts.empty());
    source.suspend();
    ASSERT_EQ(write(master, early, sizeof early), static_cast<ssize_t>(sizeof early));
    ASSERT_TRUE(readable(source));
    source.resume();
    EXPECT_EQ(notices.texts, std::vector<std::string>{path + ": dropped 5 bytes that came while the program was "
                                                             "stopped (in the device's own settings)"});
    ASSERT_EQ(write(master, later, sizeof later), static_cast<ssize_t>(sizeof later));
    EXPECT_EQ(readAll(source, sizeof later), whole);
}

TEST_F(PtyPair, RestoreGivesBackTheOriginalSettings) {
    platform::TtyState before;
    ASSERT_TRUE(platform::ttyGet(slave, before));
    {
        platform::DeviceSource source(path);
        std::string error;
        ASSERT_TRUE(source.open(error));
        source.setLine({300, 7, Parity::Even, 2, false, true});
        source.restore();
    }
    platform::TtyState after;
    ASSERT_TRUE(platform::ttyGet(slave, after));
    EXPECT_EQ(after.ospeed, before.ospeed);
    EXPECT_EQ(after.lflag, before.lflag);
    EXPECT_EQ(after.iflag, before.iflag);
}

TEST_F(PtyPair, DeviceThatGoesAwayMakesTheLineQuiet) {
    platform::DeviceSource source(path);
    std::string error;
    ASSERT_TRUE(source.open(error));
    close(master);
    master = -1;
    source.service(0);
    EXPECT_FALSE(source.present());
    EXPECT_EQ(source.peek(), nullptr);
    EXPECT_EQ(source.fd(), -1);
    EXPECT_NE(source.nextServiceDue(), platform::kNever);  // it will look again
}

TEST(HostSerial, OpenErrorsNameTheDeviceAndTheFix) {
    platform::DeviceSource missing("/dev/no-such-receiver");
    std::string error;
    EXPECT_FALSE(missing.open(error));
    EXPECT_NE(error.find("/dev/no-such-receiver"), std::string::npos);
    EXPECT_NE(error.find("plugged in"), std::string::npos);
}

}  // namespace

namespace {

// The keep-alive for the serial IR tower: sent after 100 ms of quiet and a
// period; its echo, the first byte to come after it, dropped once, also
// when a busy host reads it late; any other 0xFF kept. Catches an echo shown
// because the program got to it after a fixed few milliseconds, and a 0xFF of
// the line taken for an echo that did not come.
TEST_F(PtyPair, KeepAliveGoesOutWhenQuietAndItsEchoIsDropped) {
    platform::DeviceSource source(path);
    std::string error;
    ASSERT_TRUE(source.open(error));
    constexpr std::int64_t kPeriod = 2'000'000'000;
    source.setKeepAlive(kPeriod);
    source.setLine({2400, 8, Parity::Odd, 1, false, true});
    std::int64_t start = 10'000'000'000;
    source.service(start);  // right after the line is programmed: one at once
    unsigned char got[8];
    ASSERT_EQ(read(master, got, sizeof got), 1);
    EXPECT_EQ(got[0], 0xFF);
    EXPECT_EQ(source.nextServiceDue(), start + kPeriod);
    const std::uint8_t echo = 0xFF;
    ASSERT_EQ(write(master, &echo, 1), 1);
    ASSERT_TRUE(readable(source));
    source.service(start + 300'000'000);  // read late, the host was busy
    EXPECT_EQ(source.peek(), nullptr);
    ASSERT_EQ(write(master, &echo, 1), 1);  // a second 0xFF is traffic
    ASSERT_TRUE(readable(source));
    source.service(start + 305'000'000);
    ASSERT_NE(source.peek(), nullptr);
    EXPECT_EQ(source.peek()->value, 0xFF);
    source.pop();
    // Input came at +305 ms: the next keep-alive waits for the period, and
    // for 100 ms of quiet.
    source.service(start + kPeriod - 1);
    EXPECT_EQ(read(master, got, sizeof got), -1);
    start += kPeriod;
    source.service(start);
    EXPECT_EQ(read(master, got, sizeof got), 1);
    // A byte of the line that comes first: no echo came, a 0xFF behind it is
    // traffic.
    const std::uint8_t traffic[] = {0x55, 0xFF};
    ASSERT_EQ(write(master, traffic, sizeof traffic), 2);
    ASSERT_TRUE(readable(source));
    source.service(start + 10'000'000);
    EXPECT_EQ(takeAll(source), (std::vector<std::uint8_t>{0x55, 0xFF}));
    // A 0xFF more than a second after the keep-alive is no echo either.
    start += kPeriod;
    source.service(start);
    ASSERT_EQ(read(master, got, sizeof got), 1);
    ASSERT_EQ(write(master, &echo, 1), 1);
    ASSERT_TRUE(readable(source));
    source.service(start + 1'100'000'000);
    EXPECT_EQ(takeAll(source), (std::vector<std::uint8_t>{0xFF}));
}

TEST_F(PtyPair, WithoutKeepAliveNothingIsWritten) {
    platform::DeviceSource source(path);
    std::string error;
    ASSERT_TRUE(source.open(error));
    source.setLine({2400, 8, Parity::Odd, 1, false, true});
    for (std::int64_t t = 0; t < 5'000'000'000; t += 100'000'000) source.service(t);
    unsigned char got[8];
    EXPECT_EQ(read(master, got, sizeof got), -1);
    EXPECT_EQ(source.nextServiceDue(), platform::kNever);
}

}  // namespace

namespace {

// A character device that is no tty (the USB tower's node): plain reads, no
// parity marking, so FF 00 stays two data bytes; no line settings applied.
TEST(HostDevice, NonTtyDeviceGivesItsBytesAsTheyAre) {
    char dir[] = "/tmp/spion-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/tower";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    platform::DeviceSource source(path);
    std::string error;
    ASSERT_TRUE(source.open(error)) << error;
    source.setLine({2400, 8, Parity::Odd, 1, false, true});
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::uint8_t bytes[] = {0x55, 0xFF, 0x00, 0xF7, 0xFF, 0xFF};
    ASSERT_EQ(write(writer, bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
    source.service(0);
    std::vector<std::uint8_t> got;
    while (const platform::RxByte* b = source.peek()) {
        got.push_back(b->value);
        source.pop();
    }
    EXPECT_EQ(got, std::vector<std::uint8_t>(bytes, bytes + sizeof bytes));
    close(writer);
    source.restore();
    unlink(path.c_str());
    rmdir(dir);
}

}  // namespace

namespace {

// A host source and the descriptor that feeds it: a FIFO (a device that is
// no tty) or a connection from a server on 127.0.0.1.
struct Feed {
    std::unique_ptr<platform::HostedSource> source;
    int in = -1;  // written by the test, non-blocking
    std::string dir;
    ~Feed() {
        if (source) source->restore();
        if (in >= 0) close(in);
        if (!dir.empty()) {
            unlink((dir + "/tower").c_str());
            rmdir(dir.c_str());
        }
    }
    // What the test wrote and the source has not read yet: at the source's
    // side, and still on its way from a server.
    std::size_t waiting() const {
        int here = 0, underway = 0;
        ioctl(source->fd(), FIONREAD, &here);
        if (ioctl(in, SIOCOUTQ, &underway) != 0) underway = 0;
        return static_cast<std::size_t>(here + underway);
    }
    // Writes `pattern` again and again until the source's side has at least
    // `bytes` waiting, or takes no more.
    void fill(const std::vector<std::uint8_t>& pattern, std::size_t bytes) {
        std::vector<std::uint8_t> block;
        while (block.size() < 65536) block.insert(block.end(), pattern.begin(), pattern.end());
        for (int i = 0; i < 400 && waiting() < bytes; ++i)
            if (::write(in, block.data(), block.size()) < 0) poll(nullptr, 0, 5);  // full: let the other side take it
    }
};

std::unique_ptr<Feed> fifoFeed() {
    auto feed = std::make_unique<Feed>();
    char dir[] = "/tmp/spion-fifo-XXXXXX";
    if (!mkdtemp(dir)) return nullptr;
    feed->dir = dir;
    const std::string path = feed->dir + "/tower";
    if (mkfifo(path.c_str(), 0600) != 0) return nullptr;
    auto device = std::make_unique<platform::DeviceSource>(path);
    std::string error;
    if (!device->open(error)) return nullptr;
    feed->in = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    fcntl(feed->in, F_SETPIPE_SZ, 1 << 20);
    feed->source = std::move(device);
    return feed;
}

std::unique_ptr<Feed> serverFeed(bool rfc2217) {
    auto feed = std::make_unique<Feed>();
    std::string address;
    const int listener = test::listenOnLoopback(address);
    if (listener < 0) return nullptr;
    auto remote = std::make_unique<platform::RemoteSource>(address, rfc2217);
    std::string error;
    const bool opened = remote->open(error);
    feed->in = opened ? accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC) : -1;
    close(listener);
    if (feed->in < 0) return nullptr;
    feed->source = std::move(remote);
    return feed;
}

const std::vector<std::uint8_t> kNops = {0xFF, 0xF1}, kDoubledFF = {0xFF, 0xFF}, kData = {0x55, 0xAA};

// Catches a telnet-command flood that kept the source reading for as long
// as the server sent, so that no key, signal or frame was looked at: one
// service reads a bounded amount, whatever the bytes are.
TEST(HostFlood, OneServiceReadsABoundedAmount) {
    const std::vector<std::uint8_t> endlessSb = {0xFF, 0xFA, 0x2C, 0, 0, 0, 0, 0};
    for (const auto& pattern : {kNops, endlessSb, kDoubledFF, kData})
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(kind);
            const auto feed = kind == 0 ? fifoFeed() : serverFeed(kind == 2);
            ASSERT_TRUE(feed);
            feed->fill(pattern, 4 * platform::kReadBudget);
            const std::size_t before = feed->waiting();
            ASSERT_GT(before, 2 * platform::kReadBudget);
            feed->source->service(0);
            EXPECT_GE(feed->waiting() + platform::kReadBudget, before);
        }
}

// Catches a flood held by the million bytes (16 MB and more of memory): what
// a source holds stays within about 1 MB, the rest waits at the host.
TEST(HostFlood, WhatASourceHoldsIsBoundedInMemory) {
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        const auto feed = kind == 0 ? fifoFeed() : serverFeed(kind == 2);
        ASSERT_TRUE(feed);
        for (int i = 0; i < 64; ++i) {
            feed->fill(kData, 2 * platform::kReadBudget);
            feed->source->service(i);
        }
        EXPECT_LE(feed->source->held() * sizeof(platform::RxByte), 1u << 20);
        EXPECT_GT(feed->waiting(), 0u);
    }
}

}  // namespace
