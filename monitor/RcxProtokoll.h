// The protocol view: every RCX packet on the line framed, checked and named.
//
// Principles of operation: with decoding on and `ProtokollAnsicht` set, every
// received byte goes through `ProtokollSchritt` instead of the set-message
// framing. A packet is the header 55 FF 00 (in tolerant framing a lost 0x55
// is accepted), then (byte, complement) pairs, the last pair the checksum:
// the low byte of the sum of opcode and data. Its length comes from its
// opcode (RcxOpcodes.h), from its own length field for a transfer-data
// block, or, for an opcode the table does not know, from where the chain of
// complement pairs ends. A packet is a reply when its opcode is the
// complement of the last request's, else a request. Each packet gives one
// line; a set-message packet the very line the set-message framing gives.
// A pair that is no complement pair, a wrong checksum, or a pause of the line
// (`ProtokollLeerlauf`, run every turn: silence for longer than a FIFO's worth
// of bytes takes, and 4 hundredths) in the middle of a packet gives a
// "Damaged" line with its bytes; bytes outside any packet give one "Noise"
// line per run, ended by a packet or a pause. So every byte ends up in
// exactly one line.
//
// Transitions of the header (k = bytes of it seen):
//
//   k    b        strict           tolerant
//   0    55       1                1
//   0    FF       0, noise         2 (the 0x55 was lost)
//   0    other    0, noise         0, noise
//   1    FF       2                2
//   1    other    55 to noise, b anew from k = 0
//   2    00       3: the packet begins, the noise run ends in its line
//   2    other    55 FF to noise, b anew from k = 0
//
// After the header every second byte closes a pair; a pair that is no
// complement pair ends the packet as damaged (or, for a packet whose length
// comes from the chain, ends it before that pair), and its two bytes are
// taken anew from k = 0.
#pragma once

#include <cstdint>

constexpr int ProtokollPlatz = 600;  // the longest packet kept whole
extern std::uint8_t ProtokollRahmen[ProtokollPlatz];
extern int ProtokollIndex;           // bytes of the packet so far, the header's included
extern bool ProtokollAnsicht;        // the protocol view is the decoding view

void ProtokollSchritt(std::uint8_t Zeichen);
void ProtokollLeerlauf();
// Back to the start: no packet, no noise, no request seen.
void ProtokollZuruecksetzen();
