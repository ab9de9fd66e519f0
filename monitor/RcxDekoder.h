// RCX set-message framing and decoding.
//
// Principles of operation: with decoding on, every received byte goes through
// `RahmenSchritt`, which collects 9-byte set-message packets
// (55 FF 00 F7 08 m ~m c ~c) in `MessageRahmen`. The ninth byte makes the
// packet complete; it is tested and gives exactly one line: slave (three
// sensor bits), master (motor, mode, speed), unrecognised, or error. Bytes that
// start no packet give nothing. There is no time-out: a packet that lost a
// byte is completed by whatever comes next.
//
// Transitions of RahmenIndex (i) for a byte b:
//
//   i    b        strict (NurMit55)   tolerant
//   0    55       1                   1
//   0    FF       0, dropped          2, positions 0,1 := 55,FF (lost header)
//   0    other    0, dropped          0, dropped
//   1    any      2                   2
//   2    00       3                   3
//   2    55       3                   1, a new packet starts
//   2    other    3                   0, packet dropped
//   3-7  any      i+1                 i+1
//   8    any      evaluate, 0         evaluate, 0
#pragma once

#include <cstdint>

extern std::uint8_t MessageRahmen[9];
extern std::uint8_t RahmenIndex;  // where the next byte goes, 0..8

void RahmenSchritt(std::uint8_t Zeichen);
// What one complete 9-byte set-message frame is, tested as the framing
// tests it, and its line.
enum class Messageart : std::uint8_t { Fehler, Slave, Master, Unbekannt };
Messageart SetMessageArt(const std::uint8_t* Paket);
void SetMessageZeile(const std::uint8_t* Paket);
