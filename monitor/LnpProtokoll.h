// brickOS LNP and leJOS LLC packets in the protocol view.
//
// Principles of operation: bricks running brickOS or leJOS send their own
// packets on the infrared line, without complement bytes. The protocol view
// hands this framing a byte that starts no standard packet (`LnpKopf`: a
// header byte) and then every further byte until the packet is whole
// (`LnpSchritt`) or the line falls quiet (`LnpPause`). After each call
// `LnpZeilen` holds the lines to show, in order, and `LnpZurueck` the bytes
// the framing took but gives back: the first `LnpRauschen` of them are
// noise, the rest are to be framed anew.
//
// brickOS LNP (the default): integrity F0 len data[len] chk, addressing F1
// len dest src data[len-2] chk; chk = FF plus every byte before it. An
// address byte is host << 4 | port; port 0 is the program loader, whose
// commands are named ("LNP 0:0 <- 8:0 Delete program 2"; programs counted
// 1..8, as brickOS and dll count them). A download (create, then data) is
// summed up once its announced bytes are all in, or when the next loader
// command for that program, or `LnpAbschluss`, ends it.
// leJOS LLC (`LejosRahmen`, or a guess): header (F0 + length) | 08 for the
// sequence bit, `length` payload bytes, chk = the sum of the bytes before
// it. Its header collides with LNP addressing, so only the user's choice
// frames F0..FE as LLC; without it F8 and F9 (the sequence-1 forms of the
// usual one-byte stream) are tried as LLC, and an LNP packet that does not
// hold but begins with a whole LLC packet is shown as one, both marked
// "(guessed)".
//
// Transitions (i = bytes of the packet so far, n = its length):
//
//   i       byte               LNP                            LLC
//   0       header             1                              1; n = (h & 7) + 2
//   1       len                n = len + 3; F1 with len < 2:  -
//                              the header is noise, len anew
//   i < n   any                i + 1                          i + 1
//   n       (whole)            checksum: its lines, or it does not hold
//   pause   (cut short)        a lone header is noise; else it does not hold
//
// A packet that does not hold: begun with a whole LLC packet (a guess) that
// one is shown and the rest framed anew; holding a standard header 55 FF 00
// after its first byte, its header byte was noise and the rest is framed
// anew; otherwise "Damaged: LNP ..." (or "leJOS LLC") with its bytes.
#pragma once

#include <cstdint>
#include <string>

constexpr int LnpPlatz = 258;  // the longest packet: header, length, 255 bytes, checksum

extern bool LejosRahmen;  // header bytes F0..FE start leJOS LLC packets, never LNP

struct LnpZeileTyp {
    std::uint8_t FarbAttribut, MonoAttribut;
    std::string Text;
};
extern LnpZeileTyp LnpZeilen[3];
extern int LnpZeilenAnzahl;
extern std::uint8_t LnpZurueck[LnpPlatz];
extern int LnpZurueckAnzahl;
extern int LnpRauschen;  // the first bytes of LnpZurueck that are noise: 0 or 1

// Whether `Zeichen` starts a packet of this framing when no packet is open.
bool LnpKopf(std::uint8_t Zeichen);
// A packet is open: the next byte goes to `LnpSchritt`.
bool LnpOffen();
void LnpBeginnen(std::uint8_t Zeichen);
void LnpSchritt(std::uint8_t Zeichen);
// The line fell quiet: an open packet ends as it is.
void LnpPause();
// The end of what is watched: a download still open is summed up.
void LnpAbschluss();
// Back to the start: no packet, no download; lines and bytes given back
// are dropped.
void LnpZuruecksetzen();
// Lines and bytes given back have been taken by the protocol view.
void LnpFolgenGenommen();
