// How long a brick took to answer: from the end of the request's last byte
// to the start of the reply's first, on the real main loop, the UART and the
// line at 2400 bit/s 8O1, whatever the packets' lengths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/Hauptprogramm.h"
#include "tests/Pc.h"
#include "tests/ProtocolView.h"

namespace {

using test::Bytes, test::packet;

constexpr std::int64_t kCharacter = 11'000'000'000 / 2400;  // ns: start, 8 data, parity, stop

struct ReplyTime : testing::Test {
    test::Pc pc;
    test::Lines printer;  // every line shown, as plain output has it
    void SetUp() override {
        pc.machine.setTeletype(&printer);
        platform::StartSettings start;
        start.decode = start.protocol = 1;
        pc.machine.setStartSettings(start);
        pc.startUp();
        pc.host.now = 1'000'000'000;
    }
    void TearDown() override { pc.shutDown(); }
    // The packet's bytes on the line from `begin` on, back to back: each is
    // whole one character time after the one before. Gives its end.
    std::int64_t send(const Bytes& bytes, std::int64_t begin) {
        for (std::size_t i = 0; i < bytes.size(); ++i) pc.line.add({bytes[i]}, begin + (i + 1) * kCharacter);
        return begin + static_cast<std::int64_t>(bytes.size()) * kCharacter;
    }
};

// Catches a reply time taken from when a FIFO's worth of bytes reached the
// program rather than from the line: off by up to the FIFO's time-out and
// by the packets' lengths (a short request ends at a time-out, a long reply
// begins with a full FIFO).
TEST_F(ReplyTime, FromTheRequestsEndToTheRepliesStart) {
    struct Case {
        Bytes request, reply;
        const char* line;  // the reply's, without its time
    };
    const Case cases[] = {
        {packet(0x10, {}), packet(0xEF, {}), "Reply $EF Alive: ok"},
        {packet(0x51, {0x05}), packet(0xAE, {}), "Reply $AE Play sound: ok"},
        {packet(0x30, {}), packet(0xCF, {0x28, 0x23}), "Reply $CF Get battery power: battery 9.00 V"},
        {packet(0x15, {1, 3, 5, 7, 11}), packet(0xEA, {0, 3, 0, 1, 0, 3, 0, 9}),
         "Reply $EA Get versions: ROM 3.1, firmware 3.9"},
    };
    std::int64_t at = pc.host.now + 1'000'000'000;
    for (const Case& c : cases)
        for (int pause : {0, 10, 30, 100}) {
            const std::int64_t end = send(c.request, at);
            send(c.reply, end + pause * 1'000'000LL);
            const std::string want = std::string(c.line) + " (" + std::to_string(pause) + " ms)";
            const std::size_t before = printer.lines.size();  // the request's line and the reply's come
            for (int turns = 0; turns < 200000 && printer.lines.size() < before + 2; ++turns) Hauptschleifendurchlauf();
            ASSERT_EQ(printer.lines.size(), before + 2) << c.line << ", " << pause << " ms";
            EXPECT_EQ(printer.lines[before], want) << c.line << ", " << pause << " ms";
            at = pc.host.now + 1'000'000'000;  // the next request a second later
        }
}

}  // namespace
