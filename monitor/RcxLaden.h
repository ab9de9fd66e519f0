// What downloads and datalog uploads carry, reassembled from the packets.
//
// Principles of operation: the protocol view hands every request it names
// to `LadenAnfrage` before its line (the words it gives back, if any, are a
// "Damaged" line after it), every reply to `LadenAntwort` (its words end the
// reply's line) and to `LadenNachAntwort` after that line. A Start task
// download, Start subroutine download or Start firmware download whose
// reply says ok opens a download. Its Transfer data blocks are collected in
// order: a block sent again with the same index (in either toggle form)
// counts once, each block's own checksum is checked, and a block that skips
// indices or comes back out of order is named. A program download ends when
// its last block (index 0) is answered, or when any request other than a
// block comes: its summary line (bytes, blocks, retries, what was wrong,
// against the length its start announced), then the listing of its code
// (RcxAuflistung.h). A firmware download adds its progress to each block's
// reply and ends the same way or at Unlock firmware (brickOS's firmdl3 sends
// no index 0): its size, and whether the image checksum its start announced
// (the sum of the first 4C00 bytes) matches the bytes that came. A datalog
// reply is followed by one line per entry, numbered from the request's first
// index. `LadenEnde` sums up a download still open when the line ends.
// `HelferGeladen` says whether the last Unlock firmware came right after a
// firmware download of a helper program's size (up to 256 bytes), as a fast
// download loads first.
#pragma once

#include <cstdint>
#include <string>

std::string LadenAnfrage(std::uint8_t Opcode, const std::uint8_t* Daten, int Laenge);
std::string LadenAntwort(std::uint8_t AnfrageOpcode, const std::uint8_t* Daten, int Laenge);
void LadenNachAntwort(std::uint8_t AnfrageOpcode, const std::uint8_t* Anfrage, int AnfrageLaenge,
                      const std::uint8_t* Daten, int Laenge);
void LadenEnde();
bool HelferGeladen();
void LadenZuruecksetzen();
