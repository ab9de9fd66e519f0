// The Wireshark plugin's lines of a capture: the protocol view run over
// capture packets, each line kept with the packet that ended it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packaging/wireshark/CaptureLines.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kStart = 1'700'000'000LL * 1000 * kMs;

struct CaptureLinesTest : testing::Test {
    rcx::CaptureLines lines;
    std::uint32_t number = 0;
    std::int64_t at = kStart;
    void SetUp() override { lines.restart({}); }
    void packet(const Bytes& bytes, std::int64_t after = 10 * kMs, platform::Sender side = platform::Sender::Unknown) {
        at += after;
        lines.feed(++number, bytes, at, side);
    }
    std::vector<std::string> wordsOf(std::span<const rcx::Line> of) const {
        std::vector<std::string> out;
        for (const rcx::Line& line : of) out.push_back(lines.words(line));
        return out;
    }
    std::vector<std::string> wordsOf(std::uint32_t n) const { return wordsOf(lines.linesOf(n)); }
};

using Words = std::vector<std::string>;

// Get value of variable 3 in two capture packets, its reply 20 ms later.
TEST_F(CaptureLinesTest, APacketsLineAndFieldsGoWithItsLastBytesPacket) {
    packet({0x55, 0xFF, 0x00, 0x12, 0xED, 0x00});
    packet({0xFF, 0x03, 0xFC, 0x15, 0xEA});
    packet({0x55, 0xFF, 0x00, 0xED, 0x12, 0x2A, 0xD5, 0x00, 0xFF, 0x17, 0xE8}, 20 * kMs);
    EXPECT_EQ(wordsOf(1), Words{});
    EXPECT_EQ(wordsOf(2), Words{"Request $12 Get value: variable 3"});
    ASSERT_EQ(lines.linesOf(3).size(), 1u);
    const rcx::Line& reply = lines.linesOf(3)[0];
    EXPECT_EQ(lines.words(reply).rfind("Reply $ED Get value: variable 3 = 42 (", 0), 0u) << lines.words(reply);
    EXPECT_EQ(reply.kind, rcx::Kind::Reply);
    EXPECT_TRUE(reply.packet);
    EXPECT_EQ(reply.opcode, 0xED);
    EXPECT_EQ(reply.request, 0x12);
    EXPECT_EQ(Bytes(lines.data(reply).begin(), lines.data(reply).end()), (Bytes{0x2A, 0x00}));
    EXPECT_EQ(lines.linesOf(2)[0].kind, rcx::Kind::Request);
}

// What a pause ends is shown in the packet after it, before that packet's
// own; what the end of the capture ends, in its last packet, after its own.
TEST_F(CaptureLinesTest, APauseEndsWhatIsOpenInTheNextPacketAndTheEndInTheLast) {
    packet({0x55, 0xFF, 0x00, 0x10});
    packet({0x55, 0xFF, 0x00, 0x10, 0xEF, 0x10, 0xEF}, 1000 * kMs);
    packet({0x55, 0xFF, 0x00, 0x13, 0xEC}, 10 * kMs);
    EXPECT_EQ(wordsOf(2), (Words{"Damaged: cut short after 4 bytes: 55 FF 00 10", "Request $10 Alive"}));
    EXPECT_TRUE(lines.endLinesOf(3).empty());
    lines.finish();
    EXPECT_EQ(wordsOf(3), Words{});
    EXPECT_EQ(wordsOf(lines.endLinesOf(3)), Words{"Damaged: cut short after 5 of 13 bytes: 55 FF 00 13 EC"});
    EXPECT_TRUE(lines.endLinesOf(2).empty());
}

// Packets not fed (another port's) have no lines; on a tapped line what the
// PC sends is a request, though its opcode is the complement of the one
// before while a reply is owed.
TEST_F(CaptureLinesTest, SkippedPacketsHaveNoLinesAndThePcsSideRequests) {
    packet({0x55, 0xFF, 0x00, 0x10, 0xEF, 0x10, 0xEF}, 10 * kMs, platform::Sender::Pc);
    number += 2;  // two packets of COM2
    packet({0x55, 0xFF, 0x00, 0xEF, 0x10, 0xEF, 0x10}, 10 * kMs, platform::Sender::Tower);
    packet({0x55, 0xFF, 0x00, 0x10, 0xEF, 0x10, 0xEF}, 10 * kMs, platform::Sender::Pc);
    packet({0x55, 0xFF, 0x00, 0xEF, 0x10, 0xEF, 0x10}, 10 * kMs, platform::Sender::Pc);
    lines.finish();
    EXPECT_EQ(wordsOf(1), Words{"Request $10 Alive"});
    EXPECT_EQ(wordsOf(2), Words{});
    EXPECT_EQ(wordsOf(3), Words{});
    ASSERT_EQ(wordsOf(4).size(), 1u);
    EXPECT_EQ(wordsOf(4)[0].rfind("Reply $EF Alive: ok (", 0), 0u) << wordsOf(4)[0];
    const Words end = wordsOf(lines.endLinesOf(6));
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].rfind("Request $EF", 0), 0u) << end[0];
    // A new sweep keeps nothing of the last.
    lines.restart({});
    EXPECT_TRUE(lines.linesOf(1).empty());
}

}  // namespace
