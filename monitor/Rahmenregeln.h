// The framings of the protocol view beside the standard RCX packet, as data:
// each row its header, whether its bytes come with complements, how its
// checksum is made and the line it is sent on. The framings read their
// headers and line from here.
#pragma once

#include <cstdint>

// How a framing's checksum is made.
enum class Summenregel : std::uint8_t {
    OpcodeUndDaten,  // the low byte of the sum of opcode and data, the header not counted
    AllesNull,       // every byte of the packet, the header's and the check's included, adds to 0
    HalbbytesNull,   // the four half-bytes of a two-byte packet add to 0 mod 16
};

struct Rahmenregel {
    const char* Name;
    std::uint8_t Kopf[4];  // the header's bytes
    std::uint8_t Kopflaenge;
    bool Komplemente;  // every byte followed by its complement
    Summenregel Summe;
    std::int32_t Baudrate;
    std::uint8_t Paritaet;  // 0 N, 2 O, as in the settings
};

// A fast firmware download's packets, once the helper program it loaded
// first runs: 4800 bit/s 8N1, each byte once. The reply's opcode is the
// complement of the request's; the reply to Unlock firmware keeps the
// opcode's complement byte right after it, outside the sum.
constexpr Rahmenregel SchnellAnfrage{"RCX fast request", {0xFF}, 1, false, Summenregel::OpcodeUndDaten, 4800, 0};
constexpr Rahmenregel SchnellAntwort{
    "RCX fast reply", {0x55, 0xFF, 0x00}, 3, false, Summenregel::OpcodeUndDaten, 4800, 0};

// The CyberMaster: RCX opcodes with complements behind its own header; a
// reply has the header, or a single FF.
constexpr Rahmenregel CybermasterRegel{
    "CyberMaster", {0xFE, 0x00, 0x00, 0xFF}, 4, true, Summenregel::OpcodeUndDaten, 2400, 2};
constexpr std::uint8_t CybermasterAntwortkopf = 0xFF;
// Spybotics as a PC talks to it: 98, the opcode (the reply's: ~op), the
// data by the opcode's rule, the check.
constexpr Rahmenregel SpyboticsRegel{"Spybotics", {0x98}, 1, false, Summenregel::AllesNull, 4800, 2};
// What Spybots send each other (an RCX 2.0 too, with Send UART data): a
// message of 7 bytes, mode 88 direct, 89 linkcast, 8A broadcast; a ping of
// 4 bytes, 80 + link ID. Its header is one byte of 80 to 8A.
constexpr Rahmenregel SpybotRegel{"Spybot", {0x80}, 1, false, Summenregel::AllesNull, 4800, 2};
// What a Spybot controller (or an RCX 2.0 or PC in its place) sends at
// 4800 bit/s on a 76 kHz carrier: 90 + its ID (1 to 7, 7 the PC), then the
// message (0 a ping) in the high half-byte and the check in the low one.
constexpr Rahmenregel SpybotSteuerRegel{"Spybot controller", {0x90}, 1, false, Summenregel::HalbbytesNull, 4800, 2};
// The old remote (Spybotics' remote, Manas, RC trains), on the same line:
// the channel (50, 60, 70) + A's command, then B's command in the high
// half-byte and the check in the low one.
constexpr Rahmenregel FernbedienungRegel{"Remote", {0x50}, 1, false, Summenregel::HalbbytesNull, 4800, 2};
