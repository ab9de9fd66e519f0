// The protocol view follows a fast firmware download onto its line.
//
// Principles of operation: a fast download first loads a small helper
// program with the standard firmware download at the setup's line; once
// the helper is unlocked it talks at 4800 bit/s 8N1 (Rahmenregeln.h). When
// the reply to Unlock firmware ends a download of a helper's size
// (`HelferGeladen`, RcxLaden.h), `FolgenNachAntwort` programs the UART to
// the fast line (divisor and line control, as the set-up does) and says so
// in a line of the view: "COM1: following a fast download at 4800 8N1".
// From then on the view frames fast packets (RcxSchnell.h). It goes back to
// the setup's line, with a line that says why, when the reply to the fast
// Unlock firmware ends the download, or when the line has been silent for
// `Folgestille` hundredths (`FolgenLeerlauf`). The set-up programming the
// line anew (`FolgenAufgeben`) ends it without a word. The hex and
// set-message views never come here: they never change the line.
#pragma once

#include <cstdint>

#include "serial/SchnittstelleInit.h"

constexpr std::int32_t Folgestille = 500;  // hundredths: longer than a brick takes to check a firmware

bool LeitungFolgt();
// The line the UART is programmed to now: the fast one while following.
Leitungsform AktuelleLeitung();
// The bits of one character on that line, and the microseconds it takes.
std::int32_t Zeichenbits();
std::int64_t Zeichenzeit();
// A reply to a request with this opcode has been shown.
void FolgenNachAntwort(std::uint8_t AnfrageOpcode);
// `Stille` hundredths without a byte.
void FolgenLeerlauf(std::int32_t Stille);
void FolgenAufgeben();
