// What the monitor's views share: the RCX frame, hex numbers as the screens
// show them, and the time of day in hundredths.
//
// Principles of operation: every RCX packet begins with the header 55 FF 00,
// then its opcode; a set-message packet has the opcode F7. In tolerant
// framing (not `NurMit55`) an FF where a frame begins is a header that lost
// its 0x55: `KopfErgaenzen` puts 55 FF into the frame, and the next byte
// goes to position 2. Both framings (RcxDekoder.h, RcxProtokoll.h) repair a
// lost header this way.
#pragma once

#include <cstdint>
#include <string>

constexpr std::uint8_t RcxKopf = 0x55;  // the header's first byte
constexpr int RcxKopfLaenge = 3;        // 55 FF 00
constexpr std::uint8_t RcxSetMessage = 0xF7;
constexpr std::uint8_t RcxFernbedienung = 0xD2;  // the remote control's opcode

// Whether `Zeichen`, where a frame begins, is a header that lost its 0x55;
// then `Rahmen` holds 55 FF.
bool KopfErgaenzen(std::uint8_t Zeichen, std::uint8_t* Rahmen);
// A short as the RCX protocol sends it, low byte first.
inline int RcxKurz(const std::uint8_t* d) { return d[0] | d[1] << 8; }
// A short high byte first, as brickOS and the RCX's version reply send it.
inline int KurzHochZuerst(const std::uint8_t* d) { return d[0] << 8 | d[1]; }
// `Wert` in decimal.
inline std::string Zahl(int Wert) { return std::to_string(Wert); }
// `Wert` as upper-case hex, zero-filled to `Stellen` digits, never cut.
std::string HexZahl(std::int32_t Wert, std::uint8_t Stellen);
// The time of day in hundredths of a second since midnight.
std::int32_t Hundertstel();
constexpr std::int32_t HundertstelAmTag = 8640000;
// Microseconds on the platform's steady clock, which neither wraps at
// midnight nor goes back when the clock is set: what a reply's time and a
// retry's window are measured on.
using Moment = std::int64_t;
Moment Mikrosekunden();
