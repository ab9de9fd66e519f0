// brickOS LNP and leJOS LLC packets in the protocol view.
//
// Principles of operation: bricks running brickOS or leJOS send their own
// packets on the infrared line, without complement bytes. The protocol view
// hands this framing a byte that starts no standard packet but is a header
// byte of this one (`LnpKopf`), then every further byte until the packet is
// whole (`LnpSchritt`) or the line falls quiet (`LnpPause`). Lines go out
// through ProtokollZeilen.h, the noise before them first. After each call
// `LnpZurueck` holds the bytes the framing took but gives back, to be framed
// anew ahead of any later byte (a stray header byte itself is noise).
//
// brickOS LNP (the default): integrity F0 len data[len] chk, addressing F1
// len dest src data[len-2] chk; chk = FF plus every byte before it. An
// address byte is host << 4 | port; port 0 is the program loader, whose
// commands are named ("LNP 0:0 <- 8:0 Delete program 2"; programs counted
// 1..8, as brickOS and dll count them), bytes after what a command takes as
// "(2 more bytes: 07 08)"; an acknowledge takes a program number, and the
// three addresses a create gets. A download (create, then data) is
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
//   n       (whole)            checksum: its line(s), or it does not hold
//   pause   (cut short)        it does not hold
//
// A packet that does not hold, in this order:
// - a guessed LLC packet, or one with a standard header 55 FF 00 or a whole
//   packet of the chosen framing inside: its header byte was noise and the
//   rest is framed anew (so a stray F0 or F8, a common IR glitch, never
//   swallows the packets behind it);
// - an LNP packet that begins with a whole LLC packet: that one, guessed;
//   the rest is framed anew;
// - a header with at most a length: noise;
// - else "Damaged: LNP ..." (or "leJOS LLC ...") with the reason and its
//   bytes.
#pragma once

#include <cstdint>

constexpr int LnpPlatz = 258;  // the longest packet: header, length, 255 bytes, checksum

extern bool LejosRahmen;  // header bytes F0..FE start leJOS LLC packets, never LNP

extern std::uint8_t LnpZurueck[LnpPlatz];
extern int LnpZurueckAnzahl;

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
// Back to the start: no packet, no download.
void LnpZuruecksetzen();
