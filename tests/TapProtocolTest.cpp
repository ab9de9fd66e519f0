// The protocol view on a tapped line, where each byte's sender is known: the
// PC's packets are requests whatever their opcode, a serial tower's echo of
// them is named once, and a tower without echo (the USB tower) loses nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/RcxProtokoll.h"
#include "serial/SchnittstellenIsr.h"
#include "tests/ProtocolView.h"

namespace {

using platform::Sender;
using test::Bytes, test::packet, test::Protocol;

struct Sent {
    Sender from;
    Bytes bytes;  // none: the line falls quiet
};

struct Tapped : Protocol {
    void send(const std::vector<Sent>& line) {
        for (const Sent& part : line) {
            ZeichenHerkunft = part.from;
            if (part.bytes.empty()) pause();
            feed(part.bytes);
        }
        ZeichenHerkunft = Sender::Unknown;  // as the other tests' lines are
        pause();
    }
};

// Catches a PC's packet taken for a reply because its opcode is the
// complement of the request before it; the echo shown as a second packet or
// more than once; the header of a reply that came without an echo taken
// for the start of one and lost; the echo of what the PC sent in pieces, or
// late on a busy host, not told as one.
TEST_F(Tapped, SidesDecide) {
    const Bytes alive = packet(0x10, {}), complement = packet(0xEF, {}), reply = packet(0xEF, {});
    Bytes both = alive;
    both.insert(both.end(), complement.begin(), complement.end());
    const auto part = [&](int from, int to) { return Bytes(both.begin() + from, both.begin() + to); };
    struct Case {
        const char* what;
        std::vector<Sent> line;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"the complement sent by the PC",
         {{Sender::Pc, alive}, {Sender::Pc, complement}},
         {"Request $10 Alive", "Request $EF unknown: 1 byte fewer than it takes"}},
        {"the same bytes with no sides known",
         {{Sender::Unknown, alive}, {Sender::Unknown, complement}},
         {"Request $10 Alive", "Reply $EF Alive: ok (0 ms)"}},
        {"a serial tower's echo, then the reply",
         {{Sender::Pc, alive}, {Sender::Tower, alive}, {Sender::Tower, reply}},
         {"Request $10 Alive", "Echo: 55 FF 00 10 EF 10 EF", "Reply $EF Alive: ok (0 ms)"}},
        {"the echo of two packets sent in one go",
         {{Sender::Pc, both}, {Sender::Tower, both}},
         {"Request $10 Alive", "Echo: 55 FF 00 10 EF 10 EF 55 FF 00 EF 10 EF 10",
          "Request $EF unknown: 1 byte fewer than it takes"}},
        {"the PC's bytes and their echo in pieces, one side's between the other's",
         {{Sender::Pc, part(0, 12)},
          {Sender::Tower, part(0, 5)},
          {Sender::Pc, part(12, 14)},
          {Sender::Tower, part(5, 14)}},
         {"Request $10 Alive", "Echo: 55 FF 00 10 EF 10 EF 55 FF 00 EF 10 EF 10",
          "Request $EF unknown: 1 byte fewer than it takes"}},
        {"an echo that comes after a pause, the PC's last packet still open",
         {{Sender::Pc, both}, {Sender::Tower, {}}, {Sender::Tower, both}},
         {"Request $10 Alive", "Request $EF unknown: 1 byte fewer than it takes",
          "Echo: 55 FF 00 10 EF 10 EF 55 FF 00 EF 10 EF 10"}},
        {"the PC's noise, then its echo",
         {{Sender::Pc, {0x12, 0x34}}, {Sender::Tower, {0x12, 0x34}}},
         {"Noise: 12 34", "Echo: 12 34"}},
        {"a tower without echo",
         {{Sender::Pc, alive}, {Sender::Tower, reply}},
         {"Request $10 Alive", "Reply $EF Alive: ok (0 ms)"}},
    };
    for (const Case& c : cases) {
        fresh();
        send(c.line);
        EXPECT_EQ(shown(), c.lines) << c.what;
    }
}

}  // namespace
