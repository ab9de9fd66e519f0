// CyberMaster packets in the protocol view (a row of Nebenrahmen.h).
//
// Principles of operation: nqc talks to a CyberMaster with RCX opcodes in
// (byte, complement) pairs behind the header FE 00 00 FF, the checksum the
// sum of opcode and data as an RCX packet's (Rahmenregeln.h); the brick's
// reply has that header or a single FF. Packets are named as RCX packets
// are, marked "CyberMaster".
//
//   i      byte           action
//   0      FE             a request's header begins (H = 4)
//   0      FF             a reply's header, while a CyberMaster reply is owed (H = 1)
//   1..3   00 00 FF       the header; any other byte: its bytes anew
//   H + 2  (op, ~op)      n by its rule (a reply: by its request; a block: at H + 10)
//   pair   no complement  the pairs before it a packet if their last is the
//                         checksum, the pair anew; else "Damaged", or anew
//                         (Nebenrahmen.h)
//   pair   complement     from H + 2n + 4 on: ends if it fits as the
//                         checksum (the unlock request's text is longer
//                         than Unlock firmware's key)
//   pause                 whole pairs whose last is the checksum: a packet;
//                         else "Damaged", cut short
#pragma once

#include <cstdint>

bool CybermasterKopf(std::uint8_t Zeichen);
void CybermasterSchritt(std::uint8_t Zeichen);
bool CybermasterOffen();
void CybermasterPause(std::int64_t Wann);
void CybermasterZuruecksetzen();
