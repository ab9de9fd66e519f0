// The text console: an 80 x 25 screen with an output window, a cursor, the
// current text attribute and the keyboard.
//
// Principles of operation: all screen output of the system goes through these
// procedures, which write the cells straight into text screen memory (segment
// 0xB000 on a monochrome adapter, else 0xB800). Positions are relative to the
// output window and count from 1. Writing past the window's right edge goes on
// at its left edge one row down; a line end below the last row scrolls the
// window up. Texts are UTF-8 and become CP437 cells as they are written.
// Ctrl-Break is noticed at the next key read or write: the keyboard is
// emptied, "^C" and a line end are written and the program ends with exit
// code 255 through the exit-procedure chain.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Light grey on black: the attribute every coloured piece of output goes
// back to.
constexpr std::uint8_t Normal = 0x07;
extern std::uint8_t TextAttribut;  // used by every write and clear

void KonsoleStarten();
void FensterSetzen(std::uint8_t Links, std::uint8_t Oben, std::uint8_t Rechts, std::uint8_t Unten);
// The whole screen as the window (for the title line and the pop-ups).
void GanzerBildschirm();
// The monitor's output window: every row under the title line.
void AusgabefensterSetzen();
void FensterLoeschen();
void CursorSetzen(std::uint8_t Spalte, std::uint8_t Zeile);
std::uint8_t CursorSpalte();
std::uint8_t CursorZeile();
void TextSchreiben(std::string_view Text);
void ZeichenSchreiben(char Zeichen);
void ZahlSchreiben(std::int32_t Zahl);
void ZeileBeenden();
// The text goes on in the window's next row, `Einzug` columns in; in plain
// mode and the log it stays one line.
void ZeileFortsetzen(std::uint8_t Einzug);
// A transcript of what TextSchreiben writes, from its start to its end
// (the text of a line written piecemeal, for the record of the line).
void MitschriftBeginnen();
std::string MitschriftEnde();
bool TasteWartet();
std::uint8_t TasteLesen();
// Puts one cell straight into screen memory (screen coordinates); the cursor
// does not move and nothing wraps or scrolls.
void ZelleSetzen(std::uint8_t Spalte, std::uint8_t Zeile, std::uint8_t Zeichen, std::uint8_t Attribut);
std::uint8_t* Bildschirmspeicher();
// Reads and drops every key that is waiting.
void TastaturLeeren();
