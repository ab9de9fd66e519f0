// The protocol view on the other LEGO bricks that share the light: the
// CyberMaster, Spybotics as a PC talks to it, and what Spybots send each
// other; each framed by its own rules, named, and never swallowing the RCX
// packets behind a stray header byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ProtocolView.h"

namespace {

using test::Bytes, test::hex, test::packet, test::Protocol;

// A CyberMaster request: the RCX's pairs behind FE 00 00 FF.
Bytes cybermaster(std::uint8_t op, const Bytes& data) {
    Bytes p = packet(op, data);
    p.erase(p.begin(), p.begin() + 3);
    p.insert(p.begin(), {0xFE, 0x00, 0x00, 0xFF});
    return p;
}

// Its reply after a single FF.
Bytes cybermasterReply(std::uint8_t op, const Bytes& data) {
    Bytes p = packet(op, data);
    p.erase(p.begin(), p.begin() + 3);
    p.insert(p.begin(), 0xFF);
    return p;
}

// A Spybotics packet: 98, opcode, data, the check that makes all add to 0.
Bytes spybotics(std::uint8_t op, const Bytes& data) {
    Bytes p = {0x98, op};
    for (std::uint8_t d : data) p.push_back(d);
    std::uint8_t sum = 0;
    for (std::uint8_t b : p) sum = static_cast<std::uint8_t>(sum + b);
    p.push_back(static_cast<std::uint8_t>(-sum));
    return p;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Catches a brick's packet read as noise or as an RCX packet, a reply not
// matched with its request, a wrong check let through, and a stray header
// byte that takes the RCX packet behind it.
TEST_F(Protocol, OtherBricksAreFramedByTheirOwnRules) {
    struct Case {
        Bytes bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {cybermaster(0x10, {}) + cybermasterReply(0xEF, {}),
         {"CyberMaster request $10 Alive", "CyberMaster reply $EF Alive: ok (0 ms)"}},
        // A reply may carry the request's header too.
        {cybermaster(0x30, {}) + cybermaster(0xCF, {0x28, 0x23}),
         {"CyberMaster request $30 Get battery power",
          "CyberMaster reply $CF Get battery power: battery 9.00 V (0 ms)"}},
        // The unlock text is longer than Unlock firmware's key: the chain's checksum ends it.
        {cybermaster(0xA5, Bytes{'D', 'o', ' ', 'y', 'o', 'u'}),
         {"CyberMaster request $A5 Unlock firmware: key 44 6F 20 79 6F, 1 byte more than it takes: 75"}},
        {hex("FE 00 00 FF 10 EF 11 EE"), {"Damaged: CyberMaster: checksum 11, expected 10: FE 00 00 FF 10 EF 11 EE"}},
        {hex("FE 00 00 FF 51 AE 05 FB 56 A9"),
         {"Damaged: CyberMaster: pair 2 (05 FB) is no complement pair: FE 00 ... (8 bytes)", "Noise: 56 A9"}},
        {hex("FE 00 12") + packet(0x10, {}), {"Noise: FE 00 12", "Request $10 Alive"}},
        // A single FF without a CyberMaster's reply owed is the RCX's lost 0x55.
        {hex("FF 00 10 EF 10 EF"), {"Request $10 Alive"}},
        {spybotics(0x10, {}) + spybotics(0xEF, {}),
         {"Spybotics request $10 Alive", "Spybotics reply $EF Alive: ok (0 ms)"}},
        {spybotics(0x51, {0x01}) + spybotics(0xAE, {}),
         {"Spybotics request $51 Play sound: double beep", "Spybotics reply $AE Play sound: ok (0 ms)"}},
        // Not on Spybotics' line: a 98 that does not add up is framed anew.
        {hex("98 51 01 17"), {"Noise: 98 51 01 17"}},
        {hex("98") + packet(0x10, {}), {"Noise: 98", "Request $10 Alive"}},
        {hex("8A 05 00 12 00 07 58"), {"Spybot message broadcast from 5 to 0: command $12, value 7"}},
        {hex("88 03 04 21 01 00 4F"), {"Spybot message direct from 3 to 4: command $21, value 256"}},
        {hex("82 05 01 78"), {"Spybot ping: link 2, from 5, info 01"}},
        // What does not add up is no Spybot's: framed anew.
        {hex("82 05 01 79") + packet(0x10, {}), {"Noise: 82 05 01 79", "Request $10 Alive"}},
    };
    for (const Case& c : cases) {
        fresh();
        feed(c.bytes);
        pause();
        EXPECT_EQ(shown(), c.lines) << testing::PrintToString(c.bytes);
    }
    // On Spybotics' own line it is damaged.
    fresh();
    Einstellungen.Baudrate = 4800;
    feed(hex("98 51 01 17"));
    pause();
    EXPECT_EQ(shown(), std::vector<std::string>{"Damaged: Spybotics: the bytes add to 01, not 00: 98 51 01 17"});
}

// Catches a remote control's pair not named or named wrong (who sent it,
// which message or motor command), a wrong check let through, a pair that
// holds only with a byte of noise before it not found, and a pair framed
// off its own line, where such bytes are noise or other traffic.
TEST_F(Protocol, RemoteControlsAreFramedOnTheirOwnLine) {
    struct Case {
        std::int32_t baud;
        Bytes bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {4800, hex("91 33"), {"Spybot controller 1: button 3"}},
        {4800, hex("92 D8"), {"Spybot controller 2: RCX message 8"}},
        {4800, hex("97 00"), {"Spybot controller 7 (PC): ping"}},
        {4800, hex("67 F4"), {"Remote channel 2: A forward, B reverse"}},
        {4800, hex("50 83"), {"Remote channel 1: A float, B off"}},
        {4800, hex("7F 0A"), {"Remote channel 3: A reverse, B float"}},
        {4800,
         hex("91 33 67 F4 97 00"),
         {"Spybot controller 1: button 3", "Remote channel 2: A forward, B reverse", "Spybot controller 7 (PC): ping"}},
        // The half-bytes do not add to 0; a message, an ID or a command
        // the controls do not send.
        {4800, hex("91 34") + packet(0x10, {}), {"Noise: 91 34", "Request $10 Alive"}},
        {4800, hex("91 E8"), {"Noise: 91 E8"}},
        {4800, hex("90 00 98"), {"Noise: 90 00 98"}},
        {4800, hex("57 31"), {"Noise: 57 31"}},
        {4800, hex("53 D0"), {"Noise: 53 D0"}},
        // A byte of noise before a pair: the pair after it.
        {4800, hex("91 91 33"), {"Noise: 91", "Spybot controller 1: button 3"}},
        {4800, hex("67"), {"Noise: 67"}},
        // Not their line.
        {2400, hex("91 33 67 F4"), {"Noise: 91 33 67 F4"}},
    };
    for (const Case& c : cases) {
        fresh();
        Einstellungen.Baudrate = c.baud;
        feed(c.bytes);
        pause();
        EXPECT_EQ(shown(), c.lines) << c.baud << " " << testing::PrintToString(c.bytes);
    }
}

}  // namespace
