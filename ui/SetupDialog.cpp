#include "ui/SetupDialog.h"

#include <cstdint>

#include "monitor/LeitungFolgen.h"
#include "monitor/RcxGrundlagen.h"
#include "serial/SchnittstelleInit.h"
#include "serial/SchnittstellenIsr.h"
#include "shell/Einstellungen.h"
#include "ui/Konsole.h"
#include "ui/TextFenster.h"

namespace {
constexpr std::uint8_t FensterX = 15, FensterY = 5, FensterW = 48, FensterH = 17;
constexpr std::uint8_t TasteReturn = 13, TasteEsc = 27;
constexpr std::uint8_t ScanF1 = 0x3B, ScanF7 = 0x41;

struct Beschriftung {
    std::uint8_t Spalte, Zeile;
    const char* Text;
};

// The line-drawing characters point at the digits of the data format on row 11. The text on row 12
// starts in column 24, which puts its corner in column 42 under the data bits; the corners on row
// 13 fall in column 44 (parity) and 46 (stop bits). Moving a label or a value breaks this
// alignment.
const Beschriftung Beschriftungen[] = {
    {19, 7, "Schnittstelle (1..4) :"},
    {21, 8, "Interrupt (F1..F7) :"},
    {25, 10, "Baudrate (+ -) :"},
    {28, 11, "Datenformat :"},
    {24, 12, "Datenbits (* /) ──┘ │ │ "},
    {21, 13, "Parity (N E O L H) ────┘ └─ (S) Stopbits"},
    {20, 15, "RCX-Messages dekodieren (D) :"},
    {22, 17, "Nur mit $55 am Anfang (P) :"},
};

void Schreiben(std::uint8_t Spalte, std::uint8_t Zeile, const char* Text) {
    CursorSetzen(Spalte, Zeile);
    TextSchreiben(Text);
}

void FensterZeichnen(FensterPuffer& Puffer) {
    TextFensterAuf(FensterX, FensterY, FensterW, FensterH, "IR-Spion - Setup", Puffer);
    TextAttribut = Farbe ? 0x12 : 0x07;
    for (const Beschriftung& b : Beschriftungen) Schreiben(b.Spalte, b.Zeile, b.Text);
    TextAttribut = Farbe ? 0x1F : 0x0F;
    Schreiben(21, 20, "< Return = OK >    < Esc = Abbruch >");
}

// Both answers are four cells wide, so "Ja" fully covers an earlier "Nein".
const char* JaNein(std::uint8_t Schalter) { return Schalter ? "Ja  " : "Nein"; }

// Values are overwritten in place without clearing first, so blanks follow those that can get
// shorter: 300 with its six blanks covers nine cells, enough to wipe out an older 19200.
void WerteZeigen(const EinstellungenTyp& Kopie) {
    TextAttribut = Farbe ? 0x1F : 0x0F;
    CursorSetzen(42, 7);
    TextSchreiben("COM");
    ZahlSchreiben(Kopie.ComNummer);
    TextSchreiben(":    ");
    TextSchreiben(Kopie.PortAdresse == 0 ? "----" : HexZahl(Kopie.PortAdresse, 4));
    CursorSetzen(42, 8);
    if (Kopie.IrqNummer < 0) {
        TextSchreiben("-- ");
    } else {
        ZahlSchreiben(Kopie.IrqNummer);
        TextSchreiben(" ");
    }
    CursorSetzen(42, 10);
    ZahlSchreiben(Kopie.Baudrate);
    TextSchreiben("      ");
    CursorSetzen(42, 11);
    ZahlSchreiben(Kopie.Datenbits);
    TextSchreiben(" ");
    // The parity code indexes the five letters; the check keeps a larger code from reading past
    // them.
    if (Kopie.Paritaet <= 4) ZeichenSchreiben("NEOLH"[Kopie.Paritaet]);
    TextSchreiben(" ");
    ZahlSchreiben(Kopie.Stopbits);
    Schreiben(50, 15, JaNein(Kopie.Dekodieren));
    Schreiben(50, 17, JaNein(Kopie.NurMit55));
}

std::uint8_t Umgeschaltet(std::uint8_t Schalter) { return Schalter == 0 ? 1 : 0; }

void ErweiterteTaste(EinstellungenTyp& Kopie, std::uint8_t Scancode) {
    if (Scancode >= ScanF1 && Scancode <= ScanF7) {
        // F1 (0x3B) gives interrupt 1 and F7 (0x41) gives 7.
        Kopie.IrqNummer = static_cast<std::int16_t>(Scancode - 0x3A);
        return;
    }
    TextAttribut = Normal;
    CursorSetzen(2, 2);
    TextSchreiben("Bsc = $");
    TextSchreiben(HexZahl(Scancode, 2));
}

// Acts on one key; true when the dialog ends.
bool TasteAuswerten(EinstellungenTyp& Kopie, std::uint8_t Taste) {
    if (Taste >= 'a' && Taste <= 'z') Taste = static_cast<std::uint8_t>(Taste - 'a' + 'A');
    switch (Taste) {
        case '1':
        case '2':
        case '3':
        case '4':
            Kopie.ComNummer = static_cast<std::uint8_t>(Taste - '0');
            Kopie.PortAdresse = ComTabelle[Kopie.ComNummer];
            Kopie.IrqNummer = IrqZuAdresse(Kopie.PortAdresse);
            break;
        case 0: ErweiterteTaste(Kopie, TasteLesen()); break;
        case '+':
            if (Kopie.BaudIndex > 1) Kopie.Baudrate = BaudTabelle[--Kopie.BaudIndex];
            break;
        case '-':
            if (Kopie.BaudIndex < BaudAnzahl) Kopie.Baudrate = BaudTabelle[++Kopie.BaudIndex];
            break;
        case '*':
            if (Kopie.Datenbits < 8) ++Kopie.Datenbits;
            break;
        case '/':
            if (Kopie.Datenbits > 5) --Kopie.Datenbits;
            break;
        case 'N': Kopie.Paritaet = 0; break;
        case 'E': Kopie.Paritaet = 1; break;
        case 'O': Kopie.Paritaet = 2; break;
        case 'L': Kopie.Paritaet = 3; break;
        case 'H': Kopie.Paritaet = 4; break;
        case 'S': Kopie.Stopbits = static_cast<std::int8_t>(3 - Kopie.Stopbits); break;
        case 'D': Kopie.Dekodieren = Umgeschaltet(Kopie.Dekodieren); break;
        case 'P': Kopie.NurMit55 = Umgeschaltet(Kopie.NurMit55); break;
        case 'B': Kopie.RueckschrittDel = Umgeschaltet(Kopie.RueckschrittDel); break;
        case TasteReturn: Einstellungen = Kopie; return true;
        case TasteEsc: return true;
        default: break;
    }
    return false;
}
}  // namespace

void SetupDialog() {
    const std::uint8_t Spalte = CursorSpalte(), Zeile = CursorZeile();
    InterruptAus();
    IsrAushaengen();
    GanzerBildschirm();
    FensterPuffer Puffer;
    FensterZeichnen(Puffer);
    EinstellungenTyp Kopie = Einstellungen;
    TastaturLeeren();

    bool Ende = false;
    while (!Ende) {
        WerteZeigen(Kopie);
        TextAttribut = Normal;
        CursorSetzen(1, 1);
        while (!TasteWartet()) {
        }
        Ende = TasteAuswerten(Kopie, TasteLesen());
    }

    TastaturLeeren();
    TextFensterZu(FensterX, FensterY, FensterW, FensterH, Puffer);
    AusgabefensterSetzen();
    CursorSetzen(Spalte, Zeile);
    SchnittstelleInit();
    FolgenAufgeben();  // the line is the setup's again
    IsrEinhaengen();
    InterruptEin();
}
