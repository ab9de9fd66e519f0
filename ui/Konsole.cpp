#include "ui/Konsole.h"

#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "shell/Einstellungen.h"

std::uint8_t TextAttribut = Normal;

namespace {
constexpr int Spalten = platform::screenColumns;
constexpr int Zeilen = platform::screenRows;

// The output window in screen coordinates, and the cursor within it.
int FensterLinks = 1, FensterOben = 1, FensterRechts = Spalten, FensterUnten = Zeilen;
int CursorX = 1, CursorY = 1;
// Whether the output window also goes to standard output (plain mode); the
// platform decides that once, before the program starts.
bool Fernschreiber = false;

int FensterBreite() { return FensterRechts - FensterLinks + 1; }
int FensterHoehe() { return FensterUnten - FensterOben + 1; }

std::uint8_t* Zelle(int Spalte, int Zeile) {
    return Bildschirmspeicher() + (Zeile - 1) * Spalten * 2 + (Spalte - 1) * 2;
}

void CursorZeigen() { platform::setCursor(FensterLinks + CursorX - 2, FensterOben + CursorY - 2); }

void ZeileLeeren(int Zeile) {
    std::uint8_t* Ziel = Zelle(FensterLinks, Zeile);
    for (int x = FensterLinks; x <= FensterRechts; ++x, Ziel += 2) {
        Ziel[0] = ' ';
        Ziel[1] = TextAttribut;
    }
}

void Zeilenvorschub() {
    if (CursorY < FensterHoehe()) {
        ++CursorY;
        return;
    }
    const std::size_t Laenge = static_cast<std::size_t>(FensterBreite()) * 2;
    for (int y = FensterOben; y < FensterUnten; ++y) std::memmove(Zelle(FensterLinks, y), Zelle(FensterLinks, y + 1), Laenge);
    ZeileLeeren(FensterUnten);
}

// The output window's rows: from under the title line to the bottom.
constexpr int AusgabeOben = 2;

// In plain mode what the monitor writes into its output window also goes to
// standard output, line by line.
bool ImAusgabefenster() {
    return FensterLinks == 1 && FensterOben == AusgabeOben && FensterRechts == Spalten && FensterUnten == Zeilen;
}

void Zeilenende() {
    CursorX = 1;
    Zeilenvorschub();
    if (Fernschreiber && ImAusgabefenster()) platform::teletypeLineEnd();
}

void BreakBehandeln();

void BreakPruefen() {
    if (platform::breakPending()) BreakBehandeln();
}

void CodeSchreiben(std::uint8_t* Bildschirm, std::uint8_t Code) {
    std::uint8_t* Ziel = Bildschirm + (FensterOben + CursorY - 2) * Spalten * 2 + (FensterLinks + CursorX - 2) * 2;
    Ziel[0] = Code;
    Ziel[1] = TextAttribut;
    if (Fernschreiber && ImAusgabefenster()) platform::teletypePut(Code, TextAttribut);
    if (++CursorX > FensterBreite()) Zeilenende();
}

// Decodes one UTF-8 character at `Text[i]` and advances i; a malformed
// sequence gives its first byte as a code of its own.
char32_t Utf8Zeichen(std::string_view Text, std::size_t& i) {
    const auto Erstes = static_cast<unsigned char>(Text[i++]);
    int Folgende = Erstes >= 0xF0 ? 3 : Erstes >= 0xE0 ? 2 : Erstes >= 0xC0 ? 1 : 0;
    if (Folgende == 0 || i + Folgende > Text.size()) return Erstes;
    char32_t Code = Erstes & (0x3F >> Folgende);
    for (int k = 0; k < Folgende; ++k) Code = Code << 6 | (static_cast<unsigned char>(Text[i + k]) & 0x3F);
    i += Folgende;
    return Code;
}

void TextOhnePruefung(std::string_view Text) {
    std::uint8_t* const Bildschirm = Bildschirmspeicher();
    for (std::size_t i = 0; i < Text.size();) {
        const auto Byte = static_cast<unsigned char>(Text[i]);
        if (Byte < 0x80) {
            CodeSchreiben(Bildschirm, Byte);
            ++i;
        } else {
            CodeSchreiben(Bildschirm, platform::cp437FromUnicode(Utf8Zeichen(Text, i)));
        }
    }
}

void BreakBehandeln() {
    platform::clearBreak();
    while (platform::keyWaiting()) platform::readKey();
    TextOhnePruefung("^C");
    Zeilenende();
    CursorZeigen();
    platform::halt(255);
}
}  // namespace

std::uint8_t* Bildschirmspeicher() { return platform::textScreen(Monochrom ? 0xB000 : 0xB800); }

void KonsoleStarten() {
    Fernschreiber = platform::teletypeActive();
    TextAttribut = Normal;
    GanzerBildschirm();
}

void FensterSetzen(std::uint8_t Links, std::uint8_t Oben, std::uint8_t Rechts, std::uint8_t Unten) {
    if (Links < 1 || Links > Rechts || Rechts > Spalten || Oben < 1 || Oben > Unten || Unten > Zeilen) return;
    FensterLinks = Links;
    FensterOben = Oben;
    FensterRechts = Rechts;
    FensterUnten = Unten;
    CursorX = CursorY = 1;
    CursorZeigen();
}

void GanzerBildschirm() { FensterSetzen(1, 1, Spalten, Zeilen); }

void AusgabefensterSetzen() { FensterSetzen(1, AusgabeOben, Spalten, Zeilen); }

void FensterLoeschen() {
    for (int y = FensterOben; y <= FensterUnten; ++y) ZeileLeeren(y);
    CursorX = CursorY = 1;
    CursorZeigen();
}

void CursorSetzen(std::uint8_t Spalte, std::uint8_t Zeile) {
    if (Spalte < 1 || Spalte > FensterBreite() || Zeile < 1 || Zeile > FensterHoehe()) return;
    CursorX = Spalte;
    CursorY = Zeile;
    CursorZeigen();
}

std::uint8_t CursorSpalte() { return static_cast<std::uint8_t>(CursorX); }
std::uint8_t CursorZeile() { return static_cast<std::uint8_t>(CursorY); }

void TextSchreiben(std::string_view Text) {
    BreakPruefen();
    TextOhnePruefung(Text);
    CursorZeigen();
}

void ZeichenSchreiben(char Zeichen) { TextSchreiben(std::string_view(&Zeichen, 1)); }

void ZahlSchreiben(std::int32_t Zahl) { TextSchreiben(std::to_string(Zahl)); }

void ZeileBeenden() {
    BreakPruefen();
    Zeilenende();
    CursorZeigen();
}

bool TasteWartet() { return platform::keyWaiting(); }

std::uint8_t TasteLesen() {
    const std::uint8_t Taste = platform::readKey();
    BreakPruefen();
    return Taste;
}

void ZelleSetzen(std::uint8_t Spalte, std::uint8_t Zeile, std::uint8_t Zeichen, std::uint8_t Attribut) {
    std::uint8_t* Ziel = Zelle(Spalte, Zeile);
    Ziel[0] = Zeichen;
    Ziel[1] = Attribut;
}

void TastaturLeeren() {
    while (TasteWartet()) TasteLesen();
}
