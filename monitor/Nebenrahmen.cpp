/*
 * Passes each byte to the table row whose packet is open, or else to the first row whose header
 * test accepts it. No open row is remembered here: `Offener` asks the framings anew on every call.
 * The rest works on one framing's `Sammlung`: gathering bytes, summing them, and giving up a
 * packet that does not hold.
 */
#include "monitor/Nebenrahmen.h"

#include "monitor/Cybermaster.h"
#include "monitor/Fernsteuerung.h"
#include "monitor/ProtokollZeilen.h"
#include "monitor/RcxGrundlagen.h"
#include "monitor/Spybot.h"
#include "monitor/Spybotics.h"
#include "shell/Einstellungen.h"

namespace {
// Order decides: the first row to accept a header byte gets it. The last two rows share all but
// their header test, so an open packet of either is found at the upper one.
const Nebenrahmen Tabelle[] = {
    {&CybermasterRegel, CybermasterKopf, CybermasterSchritt, CybermasterOffen, CybermasterPause,
     CybermasterZuruecksetzen},
    {&SpyboticsRegel, SpyboticsKopf, SpyboticsSchritt, SpyboticsOffen, SpyboticsPause, SpyboticsZuruecksetzen},
    {&SpybotRegel, SpybotKopf, SpybotSchritt, SpybotOffen, SpybotPause, SpybotZuruecksetzen},
    {&SpybotSteuerRegel, SpybotSteuerungKopf, FernsteuerungSchritt, FernsteuerungOffen, FernsteuerungPause,
     FernsteuerungZuruecksetzen},
    {&FernbedienungRegel, FernbedienungKopf, FernsteuerungSchritt, FernsteuerungOffen, FernsteuerungPause,
     FernsteuerungZuruecksetzen},
};

const Nebenrahmen* Offener() {
    for (const Nebenrahmen& r : Tabelle)
        if (r.Offen()) return &r;
    return nullptr;
}

// Starts at 1 because byte 0 is the packet's own header; a 55 in last place does not count.
bool StandardkopfDrin(const Sammlung& s) {
    for (int k = 1; k + 1 < s.Anzahl; ++k)
        if (s.Bytes[k] == RcxKopf && s.Bytes[k + 1] == 0xFF) return true;
    return false;
}
}  // namespace

bool NebenrahmenBeginnen(std::uint8_t Zeichen) {
    for (const Nebenrahmen& r : Tabelle) {
        if (!r.Kopf(Zeichen)) continue;
        r.Schritt(Zeichen);
        return true;
    }
    return false;
}

bool NebenrahmenSchritt(std::uint8_t Zeichen) {
    const Nebenrahmen* r = Offener();
    if (r) r->Schritt(Zeichen);
    return r;
}

bool NebenrahmenOffen() { return Offener(); }

void NebenrahmenPause(std::int64_t Wann) {
    if (const Nebenrahmen* r = Offener()) r->Pause(Wann);
}

void NebenrahmenZuruecksetzen() {
    for (const Nebenrahmen& r : Tabelle) r.Zuruecksetzen();
}

bool AufEigenerLeitung(const Rahmenregel& Regel) { return Einstellungen.Baudrate == Regel.Baudrate; }

void Sammeln(Sammlung& s, std::uint8_t Zeichen) {
    if (s.Anzahl == 0) {
        s.Beginn = Mikrosekunden();
        // Cleared with the first byte, so a length must be set after this call, not before.
        s.Laenge = 0;
    }
    s.Bytes[s.Anzahl++] = Zeichen;
}

void Verwerfen(Sammlung& s, const char* Wer, const std::string& Warum, bool KopfGanz) {
    const int n = s.Anzahl;
    // Needs at least one byte collected, as the first becomes noise here.
    const bool Anew = !KopfGanz || StandardkopfDrin(s);
    s.Anzahl = 0;
    if (Anew) {
        Rauscht(s.Bytes[0]);
        NochmalsFramen(s.Bytes + 1, n - 1);
        return;
    }
    // Earlier noise goes out first, keeping the lines in order of arrival.
    RauschenZeigen();
    const std::string Anfang = std::string("Damaged: ") + Wer + ": " + Warum + ": ";
    ProtokollZeile(Zeilenart::Beschaedigt, Anfang + HexFolge(s.Bytes, n, Zeilenbreite - Anfang.size()));
}

// `Bis` is excluded; the sum wraps at 256, so 98 + 68 gives 00.
std::uint8_t Summe(const Sammlung& s, int Ab, int Bis) {
    std::uint8_t Wert = 0;
    for (int k = Ab; k < Bis; ++k) Wert = static_cast<std::uint8_t>(Wert + s.Bytes[k]);
    return Wert;
}
