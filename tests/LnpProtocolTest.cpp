// brickOS LNP and leJOS LLC packets in the protocol view: framed by their
// own length and checksum rules, named, damaged ones shown as such, no byte
// lost.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "monitor/LnpProtokoll.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    for (std::string b; in >> b;) out.push_back(static_cast<std::uint8_t>(std::stoi(b, nullptr, 16)));
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An LNP packet as brickOS frames it: header, length, data, checksum.
Bytes integrity(const Bytes& data) {
    Bytes p = {0xF0, static_cast<std::uint8_t>(data.size())};
    p = p + data;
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
Bytes text(const char* s) { return Bytes(s, s + std::string(s).size()); }

struct Lnp : testing::Test {
    std::vector<std::string> lines;
    std::string noise;

    void SetUp() override {
        LnpZuruecksetzen();
        LejosRahmen = false;
    }
    void fresh() {
        lines.clear();
        noise.clear();
        SetUp();
    }
    void endNoise() {
        if (!noise.empty()) lines.push_back("Noise:" + noise);
        noise.clear();
    }
    // What the protocol view does with the framing's results.
    void take() {
        for (int k = 0; k < LnpZeilenAnzahl; ++k) {
            endNoise();
            lines.push_back(LnpZeilen[k].Text);
        }
        const Bytes back(LnpZurueck, LnpZurueck + LnpZurueckAnzahl);
        const int noisy = LnpRauschen;
        LnpFolgenGenommen();
        for (int k = 0; k < noisy; ++k) noise += " " + hexByte(back[k]);
        feed(Bytes(back.begin() + noisy, back.end()));
    }
    static std::string hexByte(std::uint8_t b) {
        static const char digits[] = "0123456789ABCDEF";
        return {digits[b >> 4], digits[b & 15]};
    }
    void feed(const Bytes& bytes) {
        for (std::uint8_t b : bytes) {
            if (LnpOffen()) LnpSchritt(b);
            else if (LnpKopf(b)) LnpBeginnen(b);
            else noise += " " + hexByte(b);
            take();
        }
    }
    void pause() {
        while (LnpOffen()) {
            LnpPause();
            take();
        }
        endNoise();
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
        {integrity(text("hello")), {"LNP integrity: \"hello\""}},
        {integrity({0x01, 0x02, 0x41}), {"LNP integrity: 01 02 41"}},
        {hex("F0 00 EF"), {"LNP integrity: no data"}},
        {addressed(0x21, 0x82, text("hi there")), {"LNP 2:1 <- 8:2: \"hi there\""}},
        {addressed(0x21, 0x82, {}), {"LNP 2:1 <- 8:2: no data"}},
        {toLoader({2, 2, 0x01, 0x22, 0x00, 0x04, 0x00, 0x0C, 0x04, 0x00, 0x00, 0x02, 10}),
         {"LNP 0:0 <- 8:0 Create program 3: text 290, data 4, bss 12, stack 1024, start 2"}},
        {toLoader({2, 0, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 20}),
         {"LNP 0:0 <- 8:0 Create program 1: text 16, data 0, bss 0, stack 256, start 0, priority 20"}},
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
        pause();
        EXPECT_EQ(lines, c.lines) << testing::PrintToString(c.bytes);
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
        {"wrong checksum", hex("F1 04 00 80 01 01 75"),
         {"Damaged: LNP checksum 75, expected 76: F1 04 00 80 01 01 75"}},
        {"cut short by a pause", hex("F1 04 00 80"), {"Damaged: LNP cut short after 4 of 7 bytes: F1 04 00 80"}},
        {"a lone header byte", hex("F1"), {"Noise: F1"}},
        {"a header and a length alone", hex("F0 05"), {"Noise: F0 05"}},
        {"no room for the addresses", hex("F1 01 F1 04 00 80 01 01 76"),
         {"Noise: F1 01", "LNP 0:0 <- 8:0 Delete program 2"}},
        {"a glitch before a packet", hex("F0 F1 04 00 80 01 01 76"),
         {"Noise: F0", "LNP 0:0 <- 8:0 Delete program 2"}},
        {"a glitch before a standard packet", hex("F0 55 FF 00 10 EF 10 EF"),
         {"Noise: F0 55 FF 00 10 EF 10 EF"}},
    };
    for (const Case& c : cases) {
        fresh();
        feed(c.bytes);
        pause();
        EXPECT_EQ(lines, c.lines) << c.what;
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
        {true, hex("F1 41 32 F0 F0 F9 42 3B F8 F8"),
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
        fresh();
        LejosRahmen = c.lejos;
        feed(c.bytes);
        pause();
        EXPECT_EQ(lines, c.lines) << testing::PrintToString(c.bytes);
    }
    // A leJOS stream with no pause: each guess gives the rest back.
    fresh();
    feed(hex("F1 41 32 F0 F0 F9 42 3B F8 F8"));
    pause();
    EXPECT_EQ(lines, (std::vector<std::string>{"leJOS LLC seq 0 (guessed): \"A\"",
                                               "leJOS LLC seq 0 (guessed): acknowledge",
                                               "leJOS LLC seq 1 (guessed): \"B\"",
                                               "leJOS LLC seq 1 (guessed): acknowledge"}));
}

// Catches a download summed up too early, not at all, or with the wrong
// count: a retried data packet counts once, a missing one is named.
TEST_F(Lnp, ADownloadIsSummedUpAtItsEnd) {
    const Bytes create = toLoader({2, 0, 0x01, 0x2C, 0x00, 0x04, 0x00, 0x0C, 0x04, 0x00, 0x00, 0x00, 10});
    Bytes first = {4, 0, 0x00, 0x00}, second = {4, 0, 0x00, 0xF8};
    first.resize(4 + 248, 0x11);
    second.resize(4 + 56, 0x22);
    const std::string summary = "LNP download of program 1: text 300, data 4, bss 12 bytes; ";

    feed(create + toLoader(first) + toLoader(first) + toLoader(second));
    pause();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4], summary + "304 of 304 arrived");

    fresh();
    feed(create + toLoader(second) + toLoader({1, 0}));
    pause();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], summary + "56 of 304 arrived, missing 0-247");
    EXPECT_EQ(lines[3], "LNP 0:0 <- 8:0 Delete program 1");

    // Data for another program, then the end of what is watched.
    fresh();
    feed(create + toLoader({4, 1, 0x00, 0x00, 0x33}) + toLoader({4, 0, 0x00, 0x02, 0x44, 0x45}));
    LnpAbschluss();
    take();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], summary + "2 of 304 arrived, missing 0-1, 4-303");
}

}  // namespace
