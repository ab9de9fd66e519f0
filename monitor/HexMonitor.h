// The traffic monitor's entry point and its hex view.
//
// Principles of operation: the main loop calls `MessageAuswerten` once a turn;
// it takes at most one received byte and either hands it to the RCX framing
// step (decoding on) or writes it as two hex digits and a blank. A hex line
// wraps after 26 bytes (`HexSpalte` passing 75), and `LeerlaufUmbruch`, run
// right after every `MessageAuswerten`, ends an open line once the line has
// been quiet for more than 30 hundredths of a second. The idle break does not
// reset the wrap count, so it runs on across breaks. With the protocol view
// (RcxProtokoll.h) decoding goes through its framing, and the idle check is
// its pause rule.
#pragma once

#include <cstdint>

extern std::uint8_t HexSpalte;   // columns taken since the last wrap, 0..78
extern bool ZeileOffen;          // a hex byte was shown since the last idle break
extern std::int32_t LetzteZeit;  // Hundertstel right after the last hex byte

void MessageAuswerten();
void LeerlaufUmbruch();
