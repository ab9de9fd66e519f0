/*
 * Draws the menu bar at start and shows the help window on request. Both texts are tables of
 * pieces, because the console has one current attribute and a highlighted letter or word needs a
 * write of its own. Each function switches to the whole screen to draw and ends by making the
 * output window current again.
 */
#include "ui/Titelzeile.h"

#include <cstdint>

#include "shell/Einstellungen.h"
#include "ui/Konsole.h"
#include "ui/TextFenster.h"

namespace {
struct Stueck {
    const char* Text;
    std::uint8_t Attribut;
};

constexpr std::uint8_t Balken = 0x70, Hervor = 0x7F;
// The version comes from the build; the title line has room for "1.32".
static_assert(sizeof SPION_VERSION == 5, "the title line holds a version of four characters");

void StueckeSchreiben(const Stueck* Stuecke, int Anzahl) {
    for (int i = 0; i < Anzahl; ++i) {
        TextAttribut = Stuecke[i].Attribut;
        TextSchreiben(Stuecke[i].Text);
    }
}
}  // namespace

void Titelzeile() {
    GanzerBildschirm();
    TextAttribut = Normal;
    FensterLoeschen();
    // The pieces add up to exactly 80 cells with a four-character version. The last one moves the
    // cursor on to row 2 without scrolling; a longer bar would spill into that row.
    const Stueck Stuecke[] = {
        {"  ", static_cast<std::uint8_t>(Monochrom ? 0x70 : 0x77)},
        {"  KORVELLSOFT", Balken},
        {"'", Balken},
        {"s  Infrarot-Spion   V " SPION_VERSION "      ", Balken},
        {"H", Hervor},
        {"ilfe   ", Balken},
        {"S", Hervor},
        {"etup   ", Balken},
        {"         e", Balken},
        {"X", Hervor},
        {"it   ", Balken},
    };
    StueckeSchreiben(Stuecke, sizeof Stuecke / sizeof Stuecke[0]);
    TextAttribut = Normal;
    // Also puts the cursor at the window's top left, so the first output lands on screen row 2.
    AusgabefensterSetzen();
}

namespace {
enum Rolle { Text, Hervorgehoben, Aufforderung };

// A piece with column 0 is written where the previous one ended, which lets a line change its
// attribute halfway. Other positions are screen coordinates inside the help window's frame.
struct HilfeStueck {
    std::uint8_t Spalte, Zeile;  // 0 continues the line
    Rolle Art;
    const char* Inhalt;
};

const HilfeStueck HilfeText[] = {
    {19, 6, Text, "KORVELLSOFT"},
    {0, 0, Text, "'"},
    {0, 0, Text, "s Infrarot-Spion ist ein"},
    {19, 7, Text, "Werkzeug, um die Infrarot-Kommunikation"},
    {19, 8, Text, "zwischen zwei Lego RCX-Bausteinen"},
    {19, 9, Text, "mitzuverfolgen."},
    {19, 11, Text, "Die Messages werden entweder nur als"},
    {19, 12, Text, "Folge von Hex-Zahlen dargestellt oder"},
    {19, 13, Text, "gleichzeitig nach dem Schema in der"},
    {19, 14, Text, "Datei "},
    {0, 0, Hervorgehoben, "rcx_message.nqh"},
    {0, 0, Text, " dekodiert und"},
    {19, 15, Text, "ihr Inhalt in lesbarer Form dargestellt."},
    {19, 17, Text, "Komfort-Merkmale sind: Nutzung von FIFOs"},
    {19, 18, Text, "und Interrupts (eigentlich nix dolles)."},
    {19, 19, Text, "Inzwischen funktioniert wenigstens das"},
    {19, 20, Text, "Einstellen der Werte im Setup ("},
    {0, 0, Hervorgehoben, "Alt-S"},
    {0, 0, Text, ")"},
    {19, 21, Text, "vollständig."},
    {23, 23, Aufforderung, "< Weiter mit beliebiger Taste >"},
};

// Without colour, highlighted words and the prompt share one attribute.
std::uint8_t RollenAttribut(Rolle Art) {
    switch (Art) {
        case Text: return Farbe ? 0x12 : 0x07;
        case Hervorgehoben: return Farbe ? 0x1E : 0x0F;
        default: return Farbe ? 0x1F : 0x0F;
    }
}

constexpr std::uint8_t HilfeX = 15, HilfeY = 4, HilfeW = 48, HilfeH = 21;
}  // namespace

// With the whole screen as window, the console does not copy the help text to standard output in
// plain mode, since it does so only for the output window.
void HilfeAnzeigen() {
    const std::uint8_t Spalte = CursorSpalte(), Zeile = CursorZeile();
    GanzerBildschirm();
    FensterPuffer Puffer;
    TextFensterAuf(HilfeX, HilfeY, HilfeW, HilfeH, "Infrarot-Spion: Hilfe", Puffer);
    for (const HilfeStueck& Stueck : HilfeText) {
        if (Stueck.Spalte) CursorSetzen(Stueck.Spalte, Stueck.Zeile);
        TextAttribut = RollenAttribut(Stueck.Art);
        TextSchreiben(Stueck.Inhalt);
    }
    TextAttribut = Normal;
    CursorSetzen(1, 1);
    // Emptied only after the text is drawn, so that a key typed earlier cannot close the window at
    // once.
    TastaturLeeren();
    while (!TasteWartet()) {
    }
    // The wait only sees that a key is there; this removes it, including the second byte of an
    // extended key, before the caller reads the keyboard again.
    TastaturLeeren();
    TextFensterZu(HilfeX, HilfeY, HilfeW, HilfeH, Puffer);
    AusgabefensterSetzen();
    // The saved position counts from the output window, so that window must be set first.
    CursorSetzen(Spalte, Zeile);
}
