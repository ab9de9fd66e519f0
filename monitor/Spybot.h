// What Spybots send each other (an RCX 2.0 too, with Send UART data), in
// the protocol view (a row of Nebenrahmen.h): messages and pings, each byte
// once, all of a packet's bytes adding to 0 (Rahmenregeln.h).
//
//   message  mode sender address command value-high value-low check
//            mode 88 direct, 89 linkcast, 8A broadcast
//   ping     80 + link, sender, info, check
//
//   i      byte          action
//   0      80..87        a ping begins (4 bytes)
//   0      88..8A        a message begins (7 bytes)
//   whole                the bytes add to 0: its line; else anew
//   pause                anew (Nebenrahmen.h)
//
// Their header bytes are common inside other packets, so what does not hold
// is never called damaged: its first byte is noise, the rest framed anew.
#pragma once

#include <cstdint>

bool SpybotKopf(std::uint8_t Zeichen);
void SpybotSchritt(std::uint8_t Zeichen);
bool SpybotOffen();
void SpybotPause(std::int64_t Wann);
void SpybotZuruecksetzen();
