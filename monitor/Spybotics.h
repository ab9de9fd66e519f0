// Spybotics packets as a PC sends them, in the protocol view (a row of
// Nebenrahmen.h).
//
// Principles of operation: nqc talks to Spybotics at 4800 8O1 with RCX
// opcodes, each byte once: 98, the opcode, its data, a check that makes
// all the packet's bytes add to 0 (Rahmenregeln.h). The brick's reply is
// 98, the complemented opcode, its data and the check. Packets are named as
// RCX packets are, marked "Spybotics".
//
//   i      byte     action
//   0      98       a packet begins
//   1      op       a reply while one is owed and op answers the request,
//                   else a request; n by its rule (a reply: by its request;
//                   a block: at 6, by its length field)
//   n + 3  (whole)  the bytes add to 0: named; else "Damaged" where the
//                   setup's line is Spybotics' 4800 bit/s, anew elsewhere
//   pause           a reply of no known length ends if its bytes add to 0;
//                   anything else is anew (Nebenrahmen.h)
#pragma once

#include <cstdint>

bool SpyboticsKopf(std::uint8_t Zeichen);
void SpyboticsSchritt(std::uint8_t Zeichen);
bool SpyboticsOffen();
void SpyboticsPause(std::int64_t Wann);
void SpyboticsZuruecksetzen();
