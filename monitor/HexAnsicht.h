// The hex view: every received byte as two hex digits and a blank.
//
// Principles of operation: `HexZeichen` writes one byte; a hex line wraps
// after 26 bytes (`HexSpalte` passing 75). `HexLeerlauf`, run every turn
// while the hex view is shown, ends an open line once the line has been
// quiet for more than 30 hundredths of a second. The idle break does not
// reset the wrap count, so it runs on across breaks. The view's state stays
// as it is while a decoding view is shown (AnsichtTabelle.h).
#pragma once

#include <cstdint>

extern std::uint8_t HexSpalte;   // columns taken since the last wrap, 0..78
extern bool ZeileOffen;          // a hex byte was shown since the last idle break
extern std::int32_t LetzteZeit;  // Hundertstel right after the last hex byte

void HexZeichen(std::uint8_t Zeichen);
void HexLeerlauf();
