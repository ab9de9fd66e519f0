#include "shell/Hauptprogramm.h"

#include <cstdint>

#include "monitor/Verkehrsmonitor.h"
#include "serial/SchnittstelleInit.h"
#include "serial/SchnittstellenIsr.h"
#include "shell/Einstellungen.h"
#include "ui/Konsole.h"
#include "ui/SetupDialog.h"
#include "ui/Titelzeile.h"

platform::ExitRoutine VorigeExitProzedur;
bool Beenden;

namespace {
constexpr std::uint8_t ScanAltS = 0x1F, ScanAltH = 0x23, ScanAltX = 0x2D;
constexpr std::uint8_t Rueckschritt = 8, Loeschen = 127;

void ErweiterteTaste(std::uint8_t Scancode) {
    switch (Scancode) {
        case ScanAltS: SetupDialog(); break;
        case ScanAltH: HilfeAnzeigen(); break;
        case ScanAltX: Beenden = true; break;
        default: break;  // F1, cursor keys and the rest do nothing here
    }
}

void TasteBehandeln() {
    const std::uint8_t Taste = TasteLesen();
    if (Taste == 0) {
        // A 0 whose scan code is not there is dropped.
        if (TasteWartet()) ErweiterteTaste(TasteLesen());
    } else if (Taste == Rueckschritt) {
        ZeichenSenden(Einstellungen.RueckschrittDel ? Loeschen : Rueckschritt);
    } else {
        ZeichenSenden(Taste);
    }
}

// Gates the interrupt off, clears a byte still pending in the UART and puts
// the old vector back: the common end of both ways out.
void Abbauen() {
    InterruptAus();
    if (Einstellungen.PortAdresse != 0) platform::portIn(Einstellungen.PortAdresse);
    IsrAushaengen();
}
}  // namespace

void ExitProzedur() {
    MonitorEnde();
    ZeileBeenden();
    Abbauen();
    platform::exitProc = VorigeExitProzedur;
}

void Hauptschleifendurchlauf() {
    if (TasteWartet()) TasteBehandeln();
    MessageAuswerten();
    LeerlaufUmbruch();
}

void Hochfahren() {
    KonsoleStarten();
    Voreinstellungen();
    StartwerteUebernehmen();
    Titelzeile();
    InterruptAus();
    SchnittstelleInit();
    AlterVektorMerken();
    VorigeExitProzedur = platform::exitProc;
    platform::exitProc = ExitProzedur;
    IsrVektorSetzen();
    InterruptEin();
}

void Herunterfahren() {
    MonitorEnde();
    ZeileBeenden();
    Abbauen();
    platform::exitProc = VorigeExitProzedur;
    platform::halt(0);
}

void Hauptprogramm() {
    Hochfahren();
    Beenden = false;
    while (!Beenden) Hauptschleifendurchlauf();
    Herunterfahren();
}
