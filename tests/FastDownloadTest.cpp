// A fast firmware download in the protocol view: the helper's download at
// the setup's line, then the view follows onto 4800 8N1 and frames packets
// without complements, and comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "monitor/AnsichtTabelle.h"
#include "monitor/LeitungFolgen.h"
#include "monitor/RcxDekoder.h"
#include "monitor/RcxProtokoll.h"
#include "serial/SchnittstelleInit.h"
#include "tests/ProtocolView.h"

namespace {

using test::Bytes, test::hex, test::packet;

std::uint8_t sum(std::uint8_t first, const Bytes& data) {
    for (std::uint8_t d : data) first = static_cast<std::uint8_t>(first + d);
    return first;
}

// A fast request: FF, opcode, data, one sum.
Bytes fast(std::uint8_t op, const Bytes& data) {
    Bytes p = {0xFF, op};
    for (std::uint8_t d : data) p.push_back(d);
    p.push_back(sum(op, data));
    return p;
}

// A fast reply to `request`: 55 FF 00, ~op (and op after it for Unlock
// firmware), data, one sum over ~op and the data.
Bytes fastReply(std::uint8_t request, const Bytes& data) {
    const auto op = static_cast<std::uint8_t>(~request);
    Bytes p = {0x55, 0xFF, 0x00, op};
    if ((request & 0xF7) == 0xA5) p.push_back(request);
    for (std::uint8_t d : data) p.push_back(d);
    p.push_back(sum(op, data));
    return p;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kUnlockKey = hex("4C 45 47 4F AE");
const Bytes kUnlocked(std::begin("Just a bit off the block!"), std::end("Just a bit off the block!") - 1);

// A firmware of `size` bytes downloaded the standard way in blocks of 200
// (numbered from 1, as firmdl3 does), and unlocked.
Bytes slowDownload(int size) {
    Bytes image;
    for (int i = 0; i < size; ++i) image.push_back(static_cast<std::uint8_t>(i * 7));
    int check = 0;
    for (std::uint8_t b : image) check += b;
    Bytes out = packet(0x75, {0x00, 0x80, static_cast<std::uint8_t>(check), static_cast<std::uint8_t>(check >> 8), 0}) +
                packet(0x8A, {0});
    for (int at = 0, index = 1; at < size; at += 200, ++index) {
        const Bytes part(image.begin() + at, image.begin() + std::min(size, at + 200));
        const auto n = static_cast<std::uint8_t>(part.size());
        const std::uint8_t op = index % 2 ? 0x45 : 0x4D;
        out = out + packet(op, Bytes{static_cast<std::uint8_t>(index), 0, n, 0} + part + Bytes{sum(0, part)}) +
              packet(static_cast<std::uint8_t>(~op), {0});
    }
    return out + packet(0xA5, kUnlockKey) + packet(0x5A, kUnlocked);
}

const std::string kFollowing = "COM1: following a fast download at 4800 8N1";

struct FastDownload : test::Protocol {
    void SetUp() override {
        Protocol::SetUp();
        SchnittstelleInit();
    }
    std::string line() const { return pc->line.settings.back().text(); }
    // The helper's download, fed and shown; the view now follows.
    void helper() {
        feed(slowDownload(88));
        printer.lines = {""};
    }
    // A pause of the line at the set-up's transmit FIFO depth.
    void quiet() {
        pause();
        pc->advanceMs(200);
        ProtokollLeerlauf();
    }
};

// Catches a view that does not follow a helper's download, follows any
// download (a firmware of its own, or the 450 bytes of a small test
// firmware), or changes the line with decoding off: the hex and
// set-message views never change it.
TEST_F(FastDownload, OnlyAHelpersUnlockInTheProtocolViewMovesTheLine) {
    struct Case {
        int size;
        bool protocolView;
        std::string line;
    };
    const Case cases[] = {
        {88, true, "4800 8N1"},
        {256, true, "4800 8N1"},
        {450, true, "2400 8O1"},
        {88, false, "2400 8O1"},
    };
    for (const Case& c : cases) {
        fresh();
        AnsichtWaehlen(c.protocolView ? *Protokollrahmen(1) : SetMessageAnsicht);
        for (std::uint8_t b : slowDownload(c.size)) {
            if (c.protocolView) ProtokollSchritt(b);
            else RahmenSchritt(b);
        }
        EXPECT_EQ(line(), c.line) << c.size << " " << c.protocolView;
        const auto lines = shown();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kFollowing), c.line == "4800 8N1" ? 1 : 0) << c.size;
    }
}

// Catches a fast packet of the wrong length (by its opcode, a block's own
// length field, the length rule for an opcode the table does not know, the
// request a reply answers), the Unlock reply's extra byte taken as data, a
// wrong sum let through or a packet cut short shown as whole.
TEST_F(FastDownload, FastPacketsAreFramedByTheirRules) {
    struct Case {
        Bytes bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {hex("FF 15 01 03 05 07 0B 30") + fastReply(0x15, hex("00 03 00 01 00 03 00 09")),
         {"Request $15 Get versions: key 01 03 05 07 0B", "Reply $EA Get versions: ROM 3.1, firmware 3.9 (0 ms)"}},
        {hex("FF 65 01 03 05 07 0B 80") + fastReply(0x65, {}),
         {"Request $65 Delete firmware: key 01 03 05 07 0B", "Reply $9A Delete firmware: ok (0 ms)"}},
        {fast(0x45, hex("01 00 03 00 0A 0B 0C 21")) + fastReply(0x45, {0}),
         {"Request $45 Transfer data: block 1, 3 bytes: 0A 0B 0C", "Reply $BA Transfer data: ok (0 ms)"}},
        {fast(0xA5, kUnlockKey) + fastReply(0xA5, kUnlocked),
         {"Request $A5 Unlock firmware: key 4C 45 47 4F AE",
          "Reply $5A Unlock firmware: \"Just a bit off the block!\" (0 ms)",
          "COM1: back to 2400 8O1, the download ended"}},
        // An opcode the table does not know: 1 data byte by its low three bits.
        {fast(0x01, hex("07")) + fast(0x10, {}), {"Request $01 unknown: 07", "Request $10 Alive"}},
        {hex("FF 65 01 03 05 07 0B 81"), {"Damaged: fast packet, checksum 81, expected 80: FF 65 01 03 05 07 0B 81"}},
        {hex("FF 65 01 03"), {"Damaged: fast packet, cut short after 4 of 8 bytes: FF 65 01 03"}},
        // A reply no request owes ends with the line's pause, its last byte
        // the sum, and reads as the standard framing reads such a packet.
        {hex("55 FF 00 EF 01 F0"), {"Request $EF unknown: 01"}},
        {hex("12 55 FF 34"), {"Noise: 12 55 FF 34"}},
        {hex("FF"), {"Keep-alive: FF"}},
    };
    for (const Case& c : cases) {
        fresh();
        SchnittstelleInit();
        helper();
        feed(c.bytes);
        quiet();
        EXPECT_EQ(shown(), c.lines) << testing::PrintToString(c.bytes);
    }
}

// Catches a view that stays on the fast line when the tool has gone (the
// next slow packets would be garbage), or keeps framing fast packets after
// the setup has programmed its own line.
TEST_F(FastDownload, SilenceAndTheSetupEndTheFollowing) {
    helper();
    quiet();
    pc->advanceMs(Folgestille * 10 - 500);
    ProtokollLeerlauf();
    EXPECT_EQ(line(), "4800 8N1");
    pc->advanceMs(300);
    ProtokollLeerlauf();
    EXPECT_EQ(line(), "2400 8O1");
    EXPECT_EQ(shown(), std::vector<std::string>{"COM1: back to 2400 8O1, the line fell silent"});

    fresh();
    SchnittstelleInit();
    helper();
    SchnittstelleInit();
    FolgenAufgeben();
    feed(packet(0x10, {}));
    EXPECT_EQ(shown(), std::vector<std::string>{"Request $10 Alive"});
    EXPECT_EQ(line(), "2400 8O1");
}

}  // namespace
