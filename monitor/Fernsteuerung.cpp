/*
 * Recognizes two-byte remote control packets and shows each valid one as a line of text. A head
 * check must accept the first byte before the step function collects it, because later checks take
 * any byte that is not a controller's for a remote's. Both kinds share one collector, which is
 * empty again after the second byte, whether the pair held or not.
 */
#include "monitor/Fernsteuerung.h"

#include <string>

#include "monitor/Nebenrahmen.h"
#include "monitor/ProtokollZeilen.h"
#include "monitor/RcxGrundlagen.h"

namespace {
constexpr std::uint8_t ErsteId = 1, LetzteId = 7, PcId = 7, LetzteNachricht = 13, Knoepfe = 5;
constexpr int Kanaele = 3;  // 50, 60, 70
constexpr int Laenge = 2;
Sammlung S;

int Hoch(std::uint8_t b) { return b >> 4; }
int Tief(std::uint8_t b) { return b & 0x0F; }

bool IstSteuerung(std::uint8_t b) {
    return Hoch(b) == Hoch(SpybotSteuerRegel.Kopf[0]) && Tief(b) >= ErsteId && Tief(b) <= LetzteId;
}

// A motor command's word; null for a half-byte the remote does not send.
const char* Befehl(int Wert) {
    switch (Wert) {
        case 0x0: return "float";
        case 0x7: return "forward";
        case 0x8: return "off";
        case 0xF: return "reverse";
        default: return nullptr;
    }
}

// For example 91 15: 9 + 1 + 1 + 5 = 16, so the pair holds.
bool Pruefsumme(const std::uint8_t* b) { return (Hoch(b[0]) + Tief(b[0]) + Hoch(b[1]) + Tief(b[1])) % 16 == 0; }

// Looks only at B's command; A's was checked by FernbedienungKopf. Text appends both words, so
// neither may be null.
bool Gilt(const std::uint8_t* b) {
    if (!Pruefsumme(b)) return false;
    return IstSteuerung(b[0]) ? Hoch(b[1]) <= LetzteNachricht : Befehl(Hoch(b[1])) != nullptr;
}

// Values 6 to 13 become RCX messages 1 to 8.
std::string Nachricht(int Wert) {
    if (Wert == 0) return "ping";
    if (Wert <= Knoepfe) return "button " + Zahl(Wert);
    return "RCX message " + Zahl(Wert - Knoepfe);
}

std::string Text(const std::uint8_t* b) {
    if (IstSteuerung(b[0]))
        return "Spybot controller " + Zahl(Tief(b[0])) + (Tief(b[0]) == PcId ? " (PC)" : "") + ": " +
               Nachricht(Hoch(b[1]));
    const int Kanal = Hoch(b[0]) - Hoch(FernbedienungRegel.Kopf[0]) + 1;
    return "Remote channel " + Zahl(Kanal) + ": A " + Befehl(Tief(b[0])) + ", B " + Befehl(Hoch(b[1]));
}
}  // namespace

bool SpybotSteuerungKopf(std::uint8_t Zeichen) { return AufEigenerLeitung(SpybotSteuerRegel) && IstSteuerung(Zeichen); }

bool FernbedienungKopf(std::uint8_t Zeichen) {
    const int Kanal = Hoch(Zeichen) - Hoch(FernbedienungRegel.Kopf[0]);
    return AufEigenerLeitung(FernbedienungRegel) && Kanal >= 0 && Kanal < Kanaele && Befehl(Tief(Zeichen));
}

void FernsteuerungSchritt(std::uint8_t Zeichen) {
    Sammeln(S, Zeichen);
    if (S.Anzahl < Laenge) return;
    if (!Gilt(S.Bytes)) {
        Verwerfen(S, "", "", false);
        return;
    }
    // Resetting the count leaves the bytes in place, so Text can still read them below.
    S.Anzahl = 0;
    RauschenZeigen();
    ProtokollZeile(Zeilenart::Anfrage, Text(S.Bytes));
}

bool FernsteuerungOffen() { return S.Anzahl > 0; }

// At most one byte can be open here, since the second settles the pair at once.
void FernsteuerungPause(std::int64_t) { Verwerfen(S, "", "", false); }

void FernsteuerungZuruecksetzen() { S.Anzahl = 0; }
