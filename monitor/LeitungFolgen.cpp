/*
 * Switches the serial line between the setup's form and the fast download's, and answers timing
 * questions for whichever is in force. One flag, Folgt, decides both, so it changes together with
 * the programmed line. Shown replies start or end the following, and silence can end it too.
 */
#include "monitor/LeitungFolgen.h"

#include <string>

#include "monitor/ProtokollZeilen.h"
#include "monitor/Rahmenregeln.h"
#include "monitor/RcxGrundlagen.h"
#include "monitor/RcxLaden.h"
#include "monitor/RcxOpcodes.h"
#include "monitor/RcxSchnell.h"
#include "serial/SchnittstelleInit.h"
#include "shell/Einstellungen.h"

namespace {
constexpr Leitungsform Schnell{SchnellAnfrage.Baudrate, 8, SchnellAnfrage.Paritaet, 1};

bool Folgt;

// "2400 8O1", as the title names a line.
std::string Leitungsname(const Leitungsform& Form) {
    // The parity number picks its letter, so it must be 0 to 4.
    return Zahl(Form.Baudrate) + " " + Zahl(Form.Datenbits) + "NEOLH"[Form.Paritaet] + Zahl(Form.Stopbits);
}

std::string Port() { return "COM" + Zahl(Einstellungen.ComNummer) + ": "; }

void Beginnen() {
    Folgt = true;
    SchnellZuruecksetzen();
    LeitungSetzen(Schnell);
    ProtokollZeile(Zeilenart::Zusammenfassung, Port() + "following a fast download at " + Leitungsname(Schnell));
}

void Beenden(const char* Warum) {
    Folgt = false;
    LeitungSetzen(SetupLeitung());
    ProtokollZeile(Zeilenart::Zusammenfassung, Port() + "back to " + Leitungsname(SetupLeitung()) + ", " + Warum);
}
}  // namespace

bool LeitungFolgt() { return Folgt; }

Leitungsform AktuelleLeitung() { return Folgt ? Schnell : SetupLeitung(); }

std::int32_t Zeichenbits() {
    const Leitungsform Form = AktuelleLeitung();
    // The leading 1 is the start bit: 8N1 gives 10 bits, 8O1 gives 11.
    return 1 + Form.Datenbits + (Form.Paritaet ? 1 : 0) + Form.Stopbits;
}

// Whole microseconds, rounded down: 10 bits at 4800 take 2083.
std::int64_t Zeichenzeit() { return Zeichenbits() * std::int64_t{1'000'000} / AktuelleLeitung().Baudrate; }

void FolgenNachAntwort(std::uint8_t AnfrageOpcode) {
    if (Grundopcode(AnfrageOpcode) != Freischaltopcode) return;
    // Folgt is tested first, so an unlock reply while following ends it and cannot start another.
    if (Folgt) Beenden("the download ended");
    else if (HelferGeladen()) Beginnen();
}

void FolgenLeerlauf(std::int32_t Stille) {
    if (Folgt && Stille > Folgestille) Beenden("the line fell silent");
}

// Leaves the UART alone, as the caller programs the line itself.
void FolgenAufgeben() {
    Folgt = false;
    SchnellZuruecksetzen();
}
