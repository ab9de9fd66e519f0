// brickOS LNP and leJOS LLC packets in the protocol view: framed by their
// own length and checksum rules, named, damaged ones shown as such, no byte
// lost.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "monitor/AnsichtTabelle.h"
#include "monitor/LnpProtokoll.h"
#include "monitor/RcxProtokoll.h"
#include "tests/ProtocolView.h"

namespace {

using test::Bytes, test::bytesOf, test::hex, test::packet;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An LNP packet as brickOS frames it: header, length, data, checksum.
Bytes integrity(const Bytes& data) {
    Bytes p = Bytes{0xF0, static_cast<std::uint8_t>(data.size())} + data;
    std::uint8_t sum = 0xFF;
    for (std::uint8_t b : p) sum = static_cast<std::uint8_t>(sum + b);
    p.push_back(sum);
    return p;
}
Bytes addressed(std::uint8_t dest, std::uint8_t src, const Bytes& data) {
    Bytes p = integrity(Bytes{dest, src} + data);
    p[0] = 0xF1;
    p.back() = static_cast<std::uint8_t>(p.back() + 1);
    return p;
}
// A loader command from dll (host 8) to the brick's loader (host 0, port 0).
Bytes toLoader(const Bytes& command) { return addressed(0x00, 0x80, command); }
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Lnp : test::Protocol {
    // Each case from the start, framed as the user chose.
    void fresh(bool lejos = false) {
        Protocol::fresh();
        AnsichtWaehlen(*Protokollrahmen(lejos ? 2 : 1));
    }
    std::vector<std::string> lines() {
        pause();
        return shown();
    }
};

// Catches a wrong length rule, checksum rule, address or command name, and
// loader arguments read from the wrong bytes or in the wrong byte order.
TEST_F(Lnp, PacketsGiveTheirLines) {
    struct Case {
        Bytes bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // dll -d2, and the brick's acknowledge.
        {hex("F1 04 00 80 01 01 76 F1 03 80 00 00 73"),
         {"LNP 0:0 <- 8:0 Delete program 2", "LNP 8:0 <- 0:0 Acknowledge"}},
        // Bytes after what a command takes are named; the 2-byte acknowledge too.
        {toLoader({1, 1, 0x07, 0x08}), {"LNP 0:0 <- 8:0 Delete program 2 (2 more bytes: 07 08)"}},
        {addressed(0x80, 0x00, {0, 2}), {"LNP 8:0 <- 0:0 Acknowledge program 3"}},
        {addressed(0x80, 0x00, {0, 2, 0xB0, 0x00, 0xB1, 0x00, 0xB2, 0x00, 0x09}),
         {"LNP 8:0 <- 0:0 Acknowledge program 3: text at B000, data at B100, bss at B200 (1 more byte: 09)"}},
        {integrity(text("hello")), {"LNP integrity: \"hello\""}},
        {integrity({0x01, 0x02, 0x41}), {"LNP integrity: 01 02 41"}},
        {hex("F0 00 EF"), {"LNP integrity: no data"}},
        {addressed(0x21, 0x82, text("hi there")), {"LNP 2:1 <- 8:2: \"hi there\""}},
        {addressed(0x21, 0x82, {}), {"LNP 2:1 <- 8:2: no data"}},
        {toLoader({2, 2, 0x01, 0x22, 0x00, 0x04, 0x00, 0x0C, 0x04, 0x00, 0x00, 0x02, 10}),
         {"LNP 0:0 <- 8:0 Create program 3: text 290, data 4, bss 12, stack 1024, start 2"}},
        {toLoader({2, 0, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 20}),
         {"LNP 0:0 <- 8:0 Create program 1 (priority 20): text 16, data 0, bss 0, stack 256, start 0"}},
        {addressed(0x80, 0x00, {0, 2, 0xB0, 0x00, 0xB1, 0x22, 0xB1, 0x26}),
         {"LNP 8:0 <- 0:0 Acknowledge program 3: text at B000, data at B122, bss at B126"}},
        {toLoader({3, 0, 0x00, 0x00, 0x01, 0x22, 0x01, 0x26}),
         {"LNP 0:0 <- 8:0 Offsets program 1: text 0, data 290, bss 294"}},
        {toLoader({4, 7, 0x01, 0x00, 0xDE, 0xAD}), {"LNP 0:0 <- 8:0 Data program 8 at 256: 2 bytes: DE AD"}},
        {toLoader({5, 0}), {"LNP 0:0 <- 8:0 Run program 1"}},
        {toLoader({6, 1}), {"LNP 0:0 <- 8:0 IR mode far"}},
        {toLoader({6, 0}), {"LNP 0:0 <- 8:0 IR mode near"}},
        {hex("F1 04 00 80 07 05 80"), {"LNP 0:0 <- 8:0 Set host address 5"}},
        {toLoader({9, 1}), {"LNP 0:0 <- 8:0 Loader command $09: 01"}},
        {toLoader({1}), {"LNP 0:0 <- 8:0 Delete (too short): no data"}},
        {toLoader({2, 1, 0, 16}), {"LNP 0:0 <- 8:0 Create (too short): 01 00 10"}},
        // The port, not the host, makes the loader.
        {addressed(0x30, 0x80, {1, 0}), {"LNP 3:0 <- 8:0 Delete program 1"}},
        {addressed(0x01, 0x80, {1, 0}), {"LNP 0:1 <- 8:0: 01 00"}},
    };
    for (const Case& c : cases) {
        fresh();
        feed(c.bytes);
        EXPECT_EQ(lines(), c.lines) << testing::PrintToString(c.bytes);
    }
}

// Catches a damaged packet passed as good, and a stray header byte that
// swallows the packets behind it.
TEST_F(Lnp, DamagedPacketsAndStrayHeadersAreShownAsSuch) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"wrong checksum",
         hex("F1 04 00 80 01 01 75"),
         {"Damaged: LNP checksum 75, expected 76: F1 04 00 80 01 01 75"}},
        {"cut short by a pause", hex("F1 04 00 80"), {"Damaged: LNP cut short after 4 of 7 bytes: F1 04 00 80"}},
        {"a lone header byte", hex("F1"), {"Noise: F1"}},
        {"a header and a length alone", hex("F0 05"), {"Noise: F0 05"}},
        {"no room for the addresses",
         hex("F1 01 F1 04 00 80 01 01 76"),
         {"Noise: F1 01", "LNP 0:0 <- 8:0 Delete program 2"}},
        {"a glitch before a packet", hex("F0 F1 04 00 80 01 01 76"), {"Noise: F0", "LNP 0:0 <- 8:0 Delete program 2"}},
        {"a glitch before a standard packet", hex("F0 55 FF 00 10 EF 10 EF"), {"Noise: F0", "Request $10 Alive"}},
    };
    for (const Case& c : cases) {
        fresh();
        feed(c.bytes);
        EXPECT_EQ(lines(), c.lines) << c.what;
    }
}

// Catches leJOS packets framed as LNP when the user chose leJOS, and a guess
// that does not say it is one.
TEST_F(Lnp, LejosPacketsAreFramedWhenChosenAndOtherwiseGuessed) {
    struct Case {
        bool lejos;
        Bytes bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {true,
         hex("F1 41 32 F0 F0 F9 42 3B F8 F8"),
         {"leJOS LLC seq 0: \"A\"", "leJOS LLC seq 0: acknowledge", "leJOS LLC seq 1: \"B\"",
          "leJOS LLC seq 1: acknowledge"}},
        {true, hex("F1 41 33"), {"Damaged: leJOS LLC checksum 33, expected 32: F1 41 33"}},
        {true, hex("F3 01 02 03 F9"), {"leJOS LLC seq 0: 01 02 03"}},
        // Without the choice a pause ends each packet of the stream.
        {false, hex("F1 41 32"), {"leJOS LLC seq 0 (guessed): \"A\""}},
        {false, hex("F0 F0"), {"leJOS LLC seq 0 (guessed): acknowledge"}},
        {false, hex("F9 42 3B"), {"leJOS LLC seq 1 (guessed): \"B\""}},
        {false, hex("F8 12 34"), {"Noise: F8 12 34"}},
    };
    for (const Case& c : cases) {
        fresh(c.lejos);
        feed(c.bytes);
        EXPECT_EQ(lines(), c.lines) << testing::PrintToString(c.bytes);
    }
    // A leJOS stream with no pause, to the end of a replay: each guess
    // gives the rest back.
    fresh();
    feed(hex("F1 41 32 F0 F0 F9 42 3B F8 F8"));
    ProtokollEnde();
    EXPECT_EQ(shown(),
              (std::vector<std::string>{"leJOS LLC seq 0 (guessed): \"A\"", "leJOS LLC seq 0 (guessed): acknowledge",
                                        "leJOS LLC seq 1 (guessed): \"B\"", "leJOS LLC seq 1 (guessed): acknowledge"}));
}

// Catches a download summed up too early, not at all, or with the wrong
// count: a retried data packet counts once, a missing one is named.
TEST_F(Lnp, ADownloadIsSummedUpAtItsEnd) {
    const Bytes create = toLoader({2, 0, 0x01, 0x2C, 0x00, 0x04, 0x00, 0x0C, 0x04, 0x00, 0x00, 0x00, 10});
    Bytes first = {4, 0, 0x00, 0x00}, second = {4, 0, 0x00, 0xF8};
    first.resize(4 + 248, 0x11);
    second.resize(4 + 56, 0x22);
    const std::string sizes = ": text 300, data 4, bss 12; ";

    feed(create + toLoader(first) + toLoader(first) + toLoader(second));
    auto seen = lines();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[4], "LNP program 1 downloaded" + sizes + "304 of 304 bytes");

    fresh();
    feed(create + toLoader(second) + toLoader({1, 0}));
    seen = lines();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[2], "LNP program 1 incomplete" + sizes + "56 of 304 bytes");
    EXPECT_EQ(seen[3], "LNP program 1 missing: 0-247");
    EXPECT_EQ(seen[4], "LNP 0:0 <- 8:0 Delete program 1");

    // Data for another program, then the end of what is watched.
    fresh();
    feed(create + toLoader({4, 1, 0x00, 0x00, 0x33}) + toLoader({4, 0, 0x00, 0x02, 0x44, 0x45}));
    ProtokollEnde();
    seen = shown();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[3], "LNP program 1 incomplete" + sizes + "2 of 304 bytes");
    EXPECT_EQ(seen[4], "LNP program 1 missing: 0-1, 4-303");
}

// Catches LNP and standard framing taking each other's bytes: an LNP packet
// between a request and its reply, and stray header bytes before standard
// packets, with and without a pause after them.
TEST_F(Lnp, LnpAndStandardPacketsSideBySide) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"between request and reply",
         packet(0x10, {}) + hex("F1 04 00 80 01 01 76") + packet(0xEF, {}),
         {"Request $10 Alive", "LNP 0:0 <- 8:0 Delete program 2", "Reply $EF Alive: ok (0 ms)"}},
        {"noise, then LNP", hex("12 34") + integrity(text("hello")), {"Noise: 12 34", "LNP integrity: \"hello\""}},
        {"a stray header before a request, then a pause",
         hex("F0 20") + packet(0x10, {}),
         {"Noise: F0 20", "Request $10 Alive"}},
        {"a stray header before a request, no pause",
         hex("F0 02") + packet(0x10, {}) + packet(0x51, {0x01}),
         {"Noise: F0 02", "Request $10 Alive", "Request $51 Play sound: double beep"}},
        {"the end of a replay in an LNP packet",
         hex("F1 04 00 80 01"),
         {"Damaged: LNP cut short after 5 of 7 bytes: F1 04 00 80 01"}},
    };
    for (const Case& c : cases) {
        fresh();
        feed(c.bytes);
        ProtokollEnde();
        EXPECT_EQ(shown(), c.lines) << c.what;
    }
}

// The bytes a line stands for, in the streams below.
int bytesFor(const std::string& line) {
    if (line.rfind("Request $10", 0) == 0) return 7;
    if (line.rfind("Request $51", 0) == 0) return 9;
    if (line.rfind("LNP 0:0 <- 8:0 Delete", 0) == 0) return 7;
    const auto quoted = line.find('"');
    if (line.rfind("LNP integrity: ", 0) == 0) return 3 + static_cast<int>(line.size() - quoted - 2);
    if (line.rfind("leJOS LLC", 0) == 0) {
        if (line.ends_with("acknowledge")) return 2;
        return 2 + (quoted != std::string::npos ? static_cast<int>(line.size() - quoted - 2) : bytesOf(line));
    }
    return bytesOf(line);  // noise, damaged
}

// Random streams of standard and LNP packets with flipped bits, lost bytes
// and stray header bytes (F0 and F8, as IR glitches read): catches an intact
// packet not named (swallowed by a stray header), and a byte lost or shown
// twice when the LNP framing gives bytes back.
TEST_F(Lnp, RandomMixedStreamsNameEveryIntactPacketAndLoseNoByte) {
    std::mt19937 random(25);
    for (int round = 0; round < 300; ++round) {
        fresh();
        std::vector<std::string> intact;  // each intact packet's line, in order
        int total = 0;
        for (int k = 0; k < 12; ++k) {
            Bytes p;
            std::string line;
            switch (random() % 4) {
                case 0: p = packet(0x10, {}), line = "Request $10 Alive"; break;
                case 1: p = packet(0x51, {1}), line = "Request $51 Play sound: double beep"; break;
                case 2: p = toLoader({1, 2}), line = "LNP 0:0 <- 8:0 Delete program 3"; break;
                default: {
                    const std::string payload = "p" + std::to_string(round) + "." + std::to_string(k);
                    p = integrity(text(payload)), line = "LNP integrity: \"" + payload + "\"";
                }
            }
            // Faults after the first byte: without its 0x55 a standard
            // packet is still one, in tolerant framing.
            const int fault = static_cast<int>(random() % 8);
            const std::size_t at = 1 + random() % (p.size() - 1);
            if (fault == 0) p[at] ^= static_cast<std::uint8_t>(1 << random() % 8);
            else if (fault == 1) p.erase(p.begin() + static_cast<long>(at));
            else if (fault == 2) p.insert(p.begin(), random() % 2 ? 0xF0 : 0xF8);  // the packet stays intact
            if (fault >= 2) intact.push_back(line);
            feed(p);
            total += static_cast<int>(p.size());
            if (fault <= 1 || random() % 3 == 0) pause();  // a brick leaves a gap; after a fault always
        }
        ProtokollEnde();
        const auto seen = shown();
        std::size_t next = 0;
        int counted = 0;
        for (const std::string& line : seen) {
            if (next < intact.size() && std::regex_replace(line, std::regex(" \\(repeated\\)"), "") == intact[next])
                ++next;
            counted += bytesFor(line);
        }
        EXPECT_EQ(next, intact.size()) << "round " << round << testing::PrintToString(seen);
        EXPECT_EQ(counted, total) << "round " << round << testing::PrintToString(seen);
    }
}

}  // namespace
