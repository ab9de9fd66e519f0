#include "ui/TextFenster.h"

#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "shell/Einstellungen.h"
#include "ui/Konsole.h"

namespace {
constexpr int Spalten = platform::screenColumns, Zeilen = platform::screenRows;

bool GeometrieGut(int x, int y, int w, int h) {
    return x >= 1 && x <= Spalten && x + w - 1 >= 1 && x + w - 1 <= Spalten && w > 2 && y >= 1 && y <= Zeilen &&
           y + h - 1 >= 1 && y + h - 1 <= Zeilen && h > 2;
}

// The callers go on without a check after this, so they rely on the halt not returning.
void FehlerEnde(std::string_view Zeile, int Code) {
    TextAttribut = Normal;
    FensterLoeschen();
    ZeileBeenden();
    TextSchreiben(Zeile);
    ZeileBeenden();
    ZeileBeenden();
    platform::halt(Code);
}

void Parameterfehler(const char* Routine, int x, int y, int w, int h) {
    FehlerEnde(std::string(" Parameterfehler in ") + Routine + " (" + std::to_string(x) + "," + std::to_string(y) +
                   "," + std::to_string(w) + "," + std::to_string(h) + ",scr) !",
               2);
}

std::uint8_t* Zeilenanfang(int x, int Zeile) { return Bildschirmspeicher() + (Zeile - 1) * Spalten * 2 + (x - 1) * 2; }

// Number of characters (not bytes) in a UTF-8 text, and its first n characters.
std::size_t Zeichenzahl(std::string_view Text) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx; counting the others gives one per
    // character.
    for (unsigned char c : Text) n += (c & 0xC0) != 0x80;
    return n;
}

// Stops at the lead byte of character n + 1, so no character is split: for "für" and n = 2 it
// skips both bytes of "ü", stops at "r" and returns "fü". A shorter text comes back whole.
std::string_view Anfang(std::string_view Text, std::size_t n) {
    std::size_t i = 0;
    for (; i < Text.size(); ++i)
        if ((static_cast<unsigned char>(Text[i]) & 0xC0) != 0x80 && n-- == 0) break;
    return Text.substr(0, i);
}

// A frame character takes several bytes in UTF-8, so the fill constructor of std::string, which
// repeats one char, cannot build the line.
std::string Wiederholt(std::string_view Teil, int Anzahl) {
    std::string Text;
    for (int i = 0; i < Anzahl; ++i) Text += Teil;
    return Text;
}

void Titel(std::uint8_t x, std::uint8_t y, std::uint8_t w, std::string_view Text, std::uint8_t Rahmen) {
    // Two corners and the two brackets with their blanks take six cells.
    const auto Platz = static_cast<std::size_t>(w - 6);
    const std::string_view Kurz = Zeichenzahl(Text) > Platz ? Anfang(Text, Platz) : Text;
    const int Laenge = static_cast<int>(Zeichenzahl(Kurz));
    // Centres the title, with the bracket and blank two cells before it: x = 15, w = 48 and 16
    // characters give column 29, so the title fills 31 to 46. The longest title puts the bracket
    // at x + 1, just right of the corner.
    CursorSetzen(static_cast<std::uint8_t>(x - 2 + (w - Laenge) / 2), y);
    TextSchreiben("╡ ");
    TextAttribut = Farbe ? 0x1F : 0x0F;
    TextSchreiben(Kurz);
    TextAttribut = Rahmen;
    TextSchreiben(" ╞");
}
}  // namespace

void TextFensterAuf(std::uint8_t x, std::uint8_t y, std::uint8_t w, std::uint8_t h, std::string_view Titeltext,
                    FensterPuffer& Puffer) {
    if (!GeometrieGut(x, y, w, h)) Parameterfehler("TextFensterAuf", x, y, w, h);
    Puffer.Groesse = static_cast<std::uint16_t>(w * h * 2);
    if (platform::maxAvail() < Puffer.Groesse)
        FehlerEnde(std::string(" Zuwenig Speicher für TextFensterAuf mit \"") + std::string(Titeltext) + "\" !", 3);
    Puffer.Zellen = static_cast<std::uint8_t*>(platform::getMem(Puffer.Groesse));
    // Must come before any drawing. It goes row by row because the window's rows are not adjacent
    // in screen memory, though they are packed together in the block.
    for (int r = 0; r < h; ++r) std::memcpy(Puffer.Zellen + r * w * 2, Zeilenanfang(x, y + r), w * 2u);

    const std::uint8_t Rahmen = Farbe ? 0x1E : 0x0F;
    const std::string Linie = Wiederholt("═", w - 2), Leer(w - 2, ' ');
    TextAttribut = Rahmen;
    CursorSetzen(x, y);
    TextSchreiben("╔" + Linie + "╗");
    // A window too narrow for one title character keeps its plain top edge,
    // so the brackets never overwrite the corners.
    if (!Titeltext.empty() && w > 6) Titel(x, y, w, Titeltext, Rahmen);
    for (int r = 1; r <= h - 2; ++r) {
        CursorSetzen(x, static_cast<std::uint8_t>(y + r));
        TextSchreiben("║" + Leer + "║");
    }
    CursorSetzen(x, static_cast<std::uint8_t>(y + h - 1));
    const bool EckeUntenRechts = x + w - 1 == Spalten && y + h - 1 == Zeilen;
    // The screen's last cell is put straight into memory: written through the
    // console it would wrap and scroll the whole screen.
    TextSchreiben(EckeUntenRechts ? "╚" + Linie : "╚" + Linie + "╝");
    // ZelleSetzen takes a cell code, not UTF-8; 0xBC is "╝" in CP437.
    if (EckeUntenRechts) ZelleSetzen(Spalten, Zeilen, 0xBC, Rahmen);
    TextAttribut = Normal;
}

// Call it once for each opened window: the block is freed, but the record keeps its old address.
void TextFensterZu(std::uint8_t x, std::uint8_t y, std::uint8_t w, std::uint8_t h, FensterPuffer& Puffer) {
    if (!GeometrieGut(x, y, w, h)) Parameterfehler("TextFensterZu", x, y, w, h);
    for (int r = 0; r < h; ++r) std::memcpy(Zeilenanfang(x, y + r), Puffer.Zellen + r * w * 2, w * 2u);
    platform::freeMem(Puffer.Zellen, Puffer.Groesse);
}
