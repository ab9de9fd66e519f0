// The tap between a PC tool and the line: a real pseudo-terminal on the
// tool's side (the test is the tool), a line of the test's own behind it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/line/TapSource.h"
#include "platform/line/ToolPty.h"
#include "tests/RecordedNotices.h"

namespace {

using platform::LineSide;

// The line: what goes out on it and each change of its settings, in order;
// bytes it brings; whether what went out has left.
struct Line : platform::HostedSource {
    std::vector<std::string>& events;
    std::deque<platform::RxByte> brings;
    bool sentAll = true;
    explicit Line(std::vector<std::string>& e) : events(e) {}
    const platform::RxByte* peek() override { return brings.empty() ? nullptr : &brings.front(); }
    void pop() override { brings.pop_front(); }
    void setLine(const platform::LineSettings& line) override { events.push_back(line.text()); }
    void transmit(std::uint8_t byte) override { events.push_back(std::to_string(byte)); }
    bool drained() const override { return sentAll; }
    void service(std::int64_t) override {}
};

struct Tap : testing::Test {
    test::RecordedNotices notices;
    std::vector<std::string> events;
    Line* line = nullptr;
    std::unique_ptr<platform::TapSource> tap;
    std::string dir, path;
    int tool = -1;

    void SetUp() override {
        char folder[] = "/tmp/tap-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir = folder;
        path = dir + "/tap";
        auto own = std::make_unique<Line>(events);
        line = own.get();
        auto pty = std::make_unique<platform::ToolPty>();
        std::string error;
        ASSERT_TRUE(pty->open(path, error)) << error;
        tap = std::make_unique<platform::TapSource>(std::move(own), std::move(pty), "COM1");
        tap->setLine(platform::kRcxLine);
        events.clear();
        tool = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(tool, 0);
        tap->service(0);
    }
    void TearDown() override {
        if (tool >= 0) ::close(tool);
        tap.reset();
        EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the link is left";
        ::rmdir(dir.c_str());
    }
    // The tool sets its rate and parity, as a tool drains its port first.
    speed_t first = 0;  // the rate the tool found
    void set(speed_t speed, bool odd) {
        termios t{};
        ASSERT_EQ(tcgetattr(tool, &t), 0);
        first = cfgetospeed(&t);
        cfmakeraw(&t);
        cfsetspeed(&t, speed);
        t.c_cflag = (t.c_cflag & ~(PARENB | PARODD)) | (odd ? PARENB | PARODD : 0);
        ASSERT_EQ(tcsetattr(tool, TCSADRAIN, &t), 0);
    }
    void send(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(::write(tool, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The tap's look at both sides, as often as it takes.
    void serve() {
        for (int i = 0; i < 20; ++i) {
            usleep(2000);
            tap->service(i);
        }
    }
};

// Catches a change of the line's settings that overtakes the bytes the tool
// sent before it (they would go out at the new rate), and one that lets the
// bytes sent after it go at the old rate.
TEST_F(Tap, ASettingWaitsForWhatWasSentBeforeIt) {
    send({1, 2});
    serve();
    line->sentAll = false;  // 1 and 2 are still on their way
    set(B4800, false);
    send({3});
    serve();
    EXPECT_EQ(events, (std::vector<std::string>{"1", "2"}));
    line->sentAll = true;
    serve();
    EXPECT_EQ(events, (std::vector<std::string>{"1", "2", "4800 8N1", "3"}));
    EXPECT_EQ(notices.texts.back(), "COM1: the PC tool on the tap set the line to 4800 8N1");
}

// Catches bytes of the two sides mixed up or reordered on their way to the
// UART, and the tool not hearing the line.
TEST_F(Tap, BothSidesReachTheUartMarkedAndTheLineReachesTheTool) {
    send({0x55, 0x10});
    serve();
    line->brings = {{0x55, 0, 0}, {0xEF, 0, 0}};
    serve();
    std::vector<std::pair<int, LineSide>> heard;
    for (; tap->peek(); tap->pop()) heard.emplace_back(tap->peek()->value, tap->peek()->side);
    EXPECT_EQ(heard,
              (std::vector<std::pair<int, LineSide>>{
                  {0x55, LineSide::Pc}, {0x10, LineSide::Pc}, {0x55, LineSide::Tower}, {0xEF, LineSide::Tower}}));
    std::uint8_t got[4] = {};
    EXPECT_EQ(::read(tool, got, sizeof got), 2);
    EXPECT_EQ(got[0], 0x55);
    EXPECT_EQ(got[1], 0xEF);
}

// Catches a FIFO clear of the monitor's that takes the line's bytes from the
// tool too.
TEST_F(Tap, AFifoClearDropsTheMonitorsViewAlone) {
    line->brings = {{0x42, 0, 0}};
    EXPECT_EQ(tap->flushInput(0), 1u);
    std::uint8_t got = 0;
    EXPECT_EQ(::read(tool, &got, 1), 1);
    EXPECT_EQ(got, 0x42);
}

// Catches a tool that does not read holding up the monitor (a blocking
// write) or taking the monitor's view of the line with it, and bytes the
// monitor's view could not hold lost without a count.
TEST_F(Tap, AToolThatDoesNotReadHoldsUpNothing) {
    constexpr std::size_t kLots = 200 * 1024;
    for (std::size_t i = 0; i < kLots; ++i) line->brings.push_back({static_cast<std::uint8_t>(i), 0, 0});
    tap->service(0);
    tap->service(1);
    EXPECT_EQ(notices.texts.back(),
              "COM1: the PC tool on the tap does not read; what the line brings is dropped for it");
    // The monitor's view holds what fits, and a clear counts all of it.
    EXPECT_EQ(tap->flushInput(2), kLots);
}

// Catches a line left at the tool's settings after it let go, and a tap
// whose side keeps PARODD without PARENB for the next tool (brickOS's tools
// then fail in tcsetattr).
TEST_F(Tap, ALetGoGivesTheLineTheSystemsSettingsAndTheTapItsFirst) {
    set(B2400, true);
    serve();
    ::close(tool);
    tool = -1;
    serve();
    EXPECT_EQ(events, (std::vector<std::string>{"2400 8O1", "2400 8O1"}));
    EXPECT_EQ(notices.texts.back(), "COM1: the PC tool let go of the tap; the line is at 2400 8O1 again");
    tool = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ASSERT_EQ(tcgetattr(tool, &t), 0);
    EXPECT_EQ(t.c_cflag & PARODD, 0u);
    EXPECT_EQ(cfgetospeed(&t), first);
}

}  // namespace
