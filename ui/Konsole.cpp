#include "ui/Konsole.h"

#include <algorithm>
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
bool Mitschreiben = false;  // TextSchreiben also writes into the transcript
std::string Mitschrift;

int FensterBreite() { return FensterRechts - FensterLinks + 1; }
int FensterHoehe() { return FensterUnten - FensterOben + 1; }

std::uint8_t* Zelle(int Spalte, int Zeile) {
    return Bildschirmspeicher() + (Zeile - 1) * Spalten * 2 + (Spalte - 1) * 2;
}

void CursorZeigen() { platform::setCursor(FensterLinks + CursorX - 2, FensterOben + CursorY - 2); }

void ZeileLeeren(int Zeile) {
    std::uint8_t* Ziel = Zelle(FensterLinks, Zeile);
    const std::uint8_t Attribut = TextAttribut;
    const int Breite = FensterBreite();
    for (int k = 0; k < Breite; ++k) {
        Ziel[k * 2] = ' ';
        Ziel[k * 2 + 1] = Attribut;
    }
}

void Zeilenvorschub() {
    if (CursorY < FensterHoehe()) {
        ++CursorY;
        return;
    }
    // A window as wide as the screen moves its rows in one go: they lie one
    // after the other in screen memory.
    if (FensterBreite() == Spalten) {
        std::memmove(Zelle(1, FensterOben), Zelle(1, FensterOben + 1),
                     static_cast<std::size_t>(FensterHoehe() - 1) * Spalten * 2);
    } else {
        const std::size_t Laenge = static_cast<std::size_t>(FensterBreite()) * 2;
        for (int y = FensterOben; y < FensterUnten; ++y)
            std::memmove(Zelle(FensterLinks, y), Zelle(FensterLinks, y + 1), Laenge);
    }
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

// Writes `Anzahl` codes at the cursor; they fit into the window's row.
void CodesSchreiben(std::uint8_t* Bildschirm, const std::uint8_t* Codes, int Anzahl) {
    std::uint8_t* Ziel = Bildschirm + (FensterOben + CursorY - 2) * Spalten * 2 + (FensterLinks + CursorX - 2) * 2;
    const std::uint8_t Attribut = TextAttribut;
    for (int k = 0; k < Anzahl; ++k) {
        Ziel[k * 2] = Codes[k];
        Ziel[k * 2 + 1] = Attribut;
    }
    if (Fernschreiber && ImAusgabefenster()) platform::teletypeWrite(Codes, Anzahl, TextAttribut);
    CursorX += Anzahl;
    if (CursorX > FensterBreite()) Zeilenende();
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

bool Einfach(char Zeichen) { return static_cast<unsigned char>(Zeichen) < 0x80; }

void TextOhnePruefung(std::string_view Text) {
    std::uint8_t* const Bildschirm = Bildschirmspeicher();
    for (std::size_t i = 0; i < Text.size();) {
        if (!Einfach(Text[i])) {
            const std::uint8_t Code = platform::cp437FromUnicode(Utf8Zeichen(Text, i));
            CodesSchreiben(Bildschirm, &Code, 1);
            continue;
        }
        // Plain characters go in runs, each up to the end of the window's row.
        const std::size_t Platz = std::min(Text.size(), i + static_cast<std::size_t>(FensterBreite() - CursorX + 1));
        std::size_t Ende = i + 1;
        while (Ende < Platz && Einfach(Text[Ende])) ++Ende;
        CodesSchreiben(Bildschirm, reinterpret_cast<const std::uint8_t*>(Text.data() + i), static_cast<int>(Ende - i));
        i = Ende;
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
    if (Mitschreiben) Mitschrift.append(Text);
    TextOhnePruefung(Text);
    CursorZeigen();
}

void MitschriftBeginnen() {
    Mitschrift.clear();
    Mitschreiben = true;
}

std::string MitschriftEnde() {
    Mitschreiben = false;
    return std::move(Mitschrift);
}

void ZeichenSchreiben(char Zeichen) { TextSchreiben(std::string_view(&Zeichen, 1)); }

void ZahlSchreiben(std::int32_t Zahl) { TextSchreiben(std::to_string(Zahl)); }

void ZeileFortsetzen(std::uint8_t Einzug) {
    BreakPruefen();
    CursorX = 1;
    Zeilenvorschub();
    // The indent is the screen's alone: the teletype's line goes on as it was.
    std::uint8_t* Ziel = Zelle(FensterLinks, FensterOben + CursorY - 1);
    for (int k = 0; k < Einzug && k < FensterBreite(); ++k) {
        Ziel[k * 2] = ' ';
        Ziel[k * 2 + 1] = TextAttribut;
    }
    CursorX = static_cast<std::uint8_t>(1 + Einzug);
    CursorZeigen();
}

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
