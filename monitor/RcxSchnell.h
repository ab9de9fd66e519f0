// Fast packets: a fast firmware download once its helper program runs.
//
// Principles of operation: nqc's "firmfast" and brickOS's firmdl3 first load
// a small helper program with the standard firmware download, then talk to
// it at 4800 bit/s 8N1 in packets without complement bytes
// (Rahmenregeln.h). While the protocol view follows such a download
// (LeitungFolgen.h) it hands every byte to `SchnellSchritt` and a pause of
// the line to `SchnellPause`. A whole packet is named as the standard
// framing names its packets (`PaketZeigen`, RcxProtokoll.h), so a fast
// download is read as a slow one: blocks, progress, image size and
// checksum. Bytes outside any packet are noise (ProtokollZeilen.h).
//
//   request   FF op data sum          sum = op + data
//   reply     55 FF 00 r data sum     r = ~op of the request; sum = r + data
//   Unlock    55 FF 00 r ~r data sum  (the reply to A5/AD)
//
// A request's length comes from its opcode (a transfer-data block: from
// its own length field, data bytes 3-4; an opcode the table does not know:
// from the length rule of its low three bits), a reply's from the request
// it answers.
//
// Transitions (i = bytes of the packet so far, n = its length):
//
//   i      byte     request                   reply
//   0      FF       1: a request begins       -
//   0      55       -                         1
//   0      other    noise
//   1      FF       -                         2
//   2      00       -                         3: a reply begins
//   1, 2   other    -                         the header's bytes noise; the byte anew
//   2      op       3; n by its rule (45/4D: at 6, by its length field)
//   4      r        -                         5; n by the request it answers
//   n      (whole)  the sum holds: named; else "Damaged" with the sum
//   pause           a reply of no known length ends, its last byte the sum;
//                   anything else is "Damaged", cut short
#pragma once

#include <cstdint>

void SchnellSchritt(std::uint8_t Zeichen);
// A packet is open: a pause of the line would end it.
bool SchnellOffen();
// The line fell quiet at `Wann` (Mikrosekunden): an open packet ends there.
void SchnellPause(std::int64_t Wann);
void SchnellZuruecksetzen();
