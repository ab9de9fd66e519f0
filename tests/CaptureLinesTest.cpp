// The Wireshark plugin's lines of a capture: the protocol view run over
// capture packets, each line kept with the packet that ended it.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "packaging/wireshark/CaptureLines.h"
#include "tests/RcxBytes.h"

namespace {

using test::Bytes;
using test::packet;
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kStart = 1'700'000'000LL * 1000 * kMs;

struct CaptureLinesTest : testing::Test {
    rcx::CaptureLines lines;
    std::uint32_t number = 0;
    std::int64_t at = kStart;
    void SetUp() override { lines.restart({}); }
    void feed(const Bytes& bytes, std::int64_t after = 10 * kMs, platform::Sender side = platform::Sender::Unknown) {
        at += after;
        lines.feed(++number, bytes, at, side);
    }
    std::vector<rcx::Line> linesOf(std::uint32_t n) const {
        std::vector<rcx::Line> of;
        lines.linesOf(n, of);
        return of;
    }
    std::vector<std::string> wordsOf(std::uint32_t n) const {
        std::vector<std::string> out;
        for (const rcx::Line& line : linesOf(n)) out.push_back(*line.words);
        return out;
    }
};

using Words = std::vector<std::string>;

// Get value of variable 3 in two capture packets, its reply 20 ms later.
TEST_F(CaptureLinesTest, APacketsLineAndFieldsGoWithItsLastBytesPacket) {
    feed({0x55, 0xFF, 0x00, 0x12, 0xED, 0x00});
    feed({0xFF, 0x03, 0xFC, 0x15, 0xEA});
    feed({0x55, 0xFF, 0x00, 0xED, 0x12, 0x2A, 0xD5, 0x00, 0xFF, 0x17, 0xE8}, 20 * kMs);
    EXPECT_EQ(wordsOf(1), Words{});
    EXPECT_EQ(wordsOf(2), Words{"Request $12 Get value: variable 3"});
    const auto shown = linesOf(3);
    ASSERT_EQ(shown.size(), 1u);
    const rcx::Line& reply = shown[0];
    EXPECT_EQ(reply.words->rfind("Reply $ED Get value: variable 3 = 42 (", 0), 0u) << *reply.words;
    EXPECT_EQ(reply.kind, rcx::Kind::Reply);
    EXPECT_TRUE(reply.packet);
    EXPECT_EQ(reply.opcode, 0xED);
    EXPECT_EQ(reply.request, 0x12);
    EXPECT_EQ(Bytes(reply.data.begin(), reply.data.end()), (Bytes{0x2A, 0x00}));
    EXPECT_EQ(linesOf(2)[0].kind, rcx::Kind::Request);
}

// What a pause ends is shown in the packet after it, before that packet's
// own; what the end of the capture ends, in its last packet, after its own.
TEST_F(CaptureLinesTest, APauseEndsWhatIsOpenInTheNextPacketAndTheEndInTheLast) {
    feed({0x55, 0xFF, 0x00, 0x10});
    feed({0x55, 0xFF, 0x00, 0x10, 0xEF, 0x10, 0xEF}, 1000 * kMs);
    feed({0x55, 0xFF, 0x00, 0x13, 0xEC}, 10 * kMs);
    EXPECT_EQ(wordsOf(2), (Words{"Damaged: cut short after 4 bytes: 55 FF 00 10", "Request $10 Alive"}));
    EXPECT_EQ(wordsOf(3), Words{});
    lines.finish();
    EXPECT_EQ(wordsOf(3), Words{"Damaged: cut short after 5 of 13 bytes: 55 FF 00 13 EC"});
    EXPECT_EQ(wordsOf(2).size(), 2u);
}

// Packets not fed (another port's) have no lines; on a tapped line what the
// PC sends is a request, though its opcode is the complement of the one
// before while a reply is owed.
TEST_F(CaptureLinesTest, SkippedPacketsHaveNoLinesAndThePcsSideRequests) {
    feed({0x55, 0xFF, 0x00, 0x10, 0xEF, 0x10, 0xEF}, 10 * kMs, platform::Sender::Pc);
    number += 2;  // two packets of COM2
    feed({0x55, 0xFF, 0x00, 0xEF, 0x10, 0xEF, 0x10}, 10 * kMs, platform::Sender::Tower);
    feed({0x55, 0xFF, 0x00, 0x10, 0xEF, 0x10, 0xEF}, 10 * kMs, platform::Sender::Pc);
    feed({0x55, 0xFF, 0x00, 0xEF, 0x10, 0xEF, 0x10}, 10 * kMs, platform::Sender::Pc);
    lines.finish();
    EXPECT_EQ(wordsOf(1), Words{"Request $10 Alive"});
    EXPECT_EQ(wordsOf(2), Words{});
    EXPECT_EQ(wordsOf(3), Words{});
    ASSERT_EQ(wordsOf(4).size(), 1u);
    EXPECT_EQ(wordsOf(4)[0].rfind("Reply $EF Alive: ok (", 0), 0u) << wordsOf(4)[0];
    const Words end = wordsOf(6);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].rfind("Request $EF", 0), 0u) << end[0];
    // A new sweep keeps nothing of the last.
    lines.restart({});
    EXPECT_TRUE(linesOf(1).empty());
}

// A day's lines fill many blocks of records: each comes back whole, its
// data too, where a record would have crossed a block's end.
TEST_F(CaptureLinesTest, RecordsComeBackWholeAcrossBlocks) {
    constexpr int kBlocks = 12000;  // of 200 bytes: a record of 214 bytes each, 2.5 MB in all
    for (int k = 0; k < kBlocks; ++k) {
        Bytes data = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8), 200, 0};
        for (int i = 0; i < 200; ++i) data.push_back(static_cast<std::uint8_t>(k + i));
        std::uint8_t sum = 0;
        for (std::size_t i = 4; i < data.size(); ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
        data.push_back(sum);
        feed(packet(0x45, data), 20 * kMs);
    }
    for (std::uint32_t n = 1; n <= kBlocks; ++n) {
        const auto shown = linesOf(n);  // the request, and the listing of its bytes
        ASSERT_FALSE(shown.empty()) << n;
        ASSERT_EQ(shown[0].words->rfind("Request $45 Transfer data", 0), 0u) << n << ": " << *shown[0].words;
        ASSERT_EQ(shown[0].opcode, 0x45) << n;
        ASSERT_EQ(shown[0].data.size(), 205u) << n;
        ASSERT_EQ(shown[0].data[0], static_cast<std::uint8_t>(n - 1)) << n;
        ASSERT_EQ(shown[0].data[203], static_cast<std::uint8_t>(n - 1 + 199)) << n;
        for (std::size_t k = 1; k < shown.size(); ++k) ASSERT_FALSE(shown[k].packet) << n << ": " << *shown[k].words;
    }
}

// Whatever a capture holds, bytes of any kind at any time (backwards, a
// jump of centuries), the view frames it without a fault.
TEST_F(CaptureLinesTest, AnyBytesAtAnyTimeAreFramedWithoutFault) {
    std::mt19937 random(7);
    const std::int64_t times[] = {0, -kStart, 3 * kStart, std::numeric_limits<std::int64_t>::max() / 2};
    for (int k = 0; k < 3000; ++k) {
        Bytes bytes(1 + random() % 40);
        for (auto& b : bytes) b = random() % 4 ? static_cast<std::uint8_t>(random()) : 0x55 + random() % 3 * 0x55;
        const std::int64_t after =
            random() % 50 == 0 ? times[random() % 4] - at : static_cast<std::int64_t>(random() % 300) * kMs - 50 * kMs;
        feed(bytes, after);
    }
    lines.finish();
    std::size_t shown = 0;
    for (std::uint32_t n = 1; n <= number; ++n) shown += linesOf(n).size();
    EXPECT_GT(shown, 300u);
}

}  // namespace
