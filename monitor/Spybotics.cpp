/*
 * Frames Spybotics packets and passes whole ones to `PaketZeigen`, so they share the RCX naming
 * and request matching. `LaengeFestlegen` decides at the opcode whether `S` holds a reply and how
 * long it is; `SpyboticsSchritt` ends it at that length, `SpyboticsPause` when the length stayed
 * open.
 */
#include "monitor/Spybotics.h"

#include "monitor/Nebenrahmen.h"
#include "monitor/RcxGrundlagen.h"
#include "monitor/RcxOpcodes.h"

namespace {
constexpr const char* Name = "Spybotics";
constexpr int BisZurPause = -1;
Sammlung S;
bool Antwort;

void Zeigen(std::int64_t Wann) {
    const int n = S.Anzahl;
    S.Anzahl = 0;
    PaketZeigen(Antwort, S.Bytes[1], S.Bytes + 2, n - 3, S.Beginn, Wann, Name);
}

void LaengeFestlegen() {
    const std::uint8_t Op = S.Bytes[1];
    int n;
    if (S.Anzahl == 2) {
        // A request named by another framing must not turn this packet into a reply.
        Antwort = AntwortGeschuldet(Name) && AntwortFaellig(Op);
        if (Antwort) {
            n = FaelligeAntwortlaenge();
        } else if (IstBlock(Op)) {
            return;  // by its length field
        } else {
            n = Anfragedaten(Op);
        }
    } else if (S.Anzahl == 6 && !Antwort && IstBlock(Op)) {
        // A length field of 20 gives 25 data bytes, 28 in the whole packet.
        n = 5 + RcxKurz(S.Bytes + 4);
    } else {
        return;
    }
    // The 3 are header, opcode and check; -1 never equals a count, leaving the end to the pause.
    S.Laenge = n < 0 || n + 3 > ProtokollPlatz ? BisZurPause : n + 3;
}
}  // namespace

bool SpyboticsKopf(std::uint8_t Zeichen) { return Zeichen == SpyboticsRegel.Kopf[0]; }

void SpyboticsSchritt(std::uint8_t Zeichen) {
    Sammeln(S, Zeichen);
    if (S.Anzahl == 1) return;
    LaengeFestlegen();
    if (S.Anzahl == S.Laenge) {
        const std::uint8_t Wert = Summe(S, 0, S.Anzahl);
        // A 98 is common in other packets' bytes: only on Spybotics' own
        // line is a packet that does not add up a damaged one.
        if (Wert == 0) Zeigen(Mikrosekunden());
        else Verwerfen(S, Name, "the bytes add to " + HexZahl(Wert, 2) + ", not 00", AufEigenerLeitung(SpyboticsRegel));
    } else if (S.Anzahl == ProtokollPlatz) {
        Verwerfen(S, Name, "longer than " + Zahl(ProtokollPlatz) + " bytes", false);
    }
}

bool SpyboticsOffen() { return S.Anzahl > 0; }

void SpyboticsPause(std::int64_t Wann) {
    // Below 3 bytes `Zeigen` would pass a negative data count.
    if (S.Laenge == BisZurPause && S.Anzahl >= 3 && Summe(S, 0, S.Anzahl) == 0) Zeigen(Wann);
    else Verwerfen(S, Name, "", false);
}

void SpyboticsZuruecksetzen() { S.Anzahl = 0; }
