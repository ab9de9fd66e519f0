#include "monitor/Cybermaster.h"

#include <string>

#include "monitor/Nebenrahmen.h"
#include "monitor/ProtokollZeilen.h"
#include "monitor/RcxGrundlagen.h"
#include "monitor/RcxOpcodes.h"

namespace {
constexpr const char* Name = "CyberMaster";
constexpr int BisZurPause = -1;
Sammlung S;
int Kopflaenge;
bool Antwort;

std::uint8_t Pruefsumme(int Ende) {
    std::uint8_t Wert = S.Bytes[Kopflaenge];
    for (int k = Kopflaenge + 2; k < Ende - 2; k += 2) Wert = static_cast<std::uint8_t>(Wert + S.Bytes[k]);
    return Wert;
}

// The first `Ende` bytes are whole pairs, an opcode's and a checksum's at
// least, and the last pair fits as the checksum.
bool Ganz(int Ende) {
    return Ende >= Kopflaenge + 4 && (Ende - Kopflaenge) % 2 == 0 && Pruefsumme(Ende) == S.Bytes[Ende - 2];
}

void Zeigen(int Ende, std::int64_t Wann) {
    std::uint8_t Daten[ProtokollPlatz / 2];
    int n = 0;
    for (int k = Kopflaenge + 2; k < Ende - 2; k += 2) Daten[n++] = S.Bytes[k];
    S.Anzahl = 0;
    PaketZeigen(Antwort, S.Bytes[Kopflaenge], Daten, n, S.Beginn, Wann, Name);
}

// The packet's length, once its opcode pair (and a block's length pairs) is in.
void LaengeFestlegen() {
    const std::uint8_t Op = S.Bytes[Kopflaenge];
    const int Paare = (S.Anzahl - Kopflaenge) / 2;
    int n;
    if (Paare == 1) {
        Antwort = AntwortGeschuldet(Name) && AntwortFaellig(Op);
        if (Antwort) {
            n = FaelligeAntwortlaenge();
            if (n < 0) {
                S.Laenge = BisZurPause;
                return;
            }
        } else if (IstBlock(Op)) {
            return;  // by its length field
        } else {
            n = Anfragedaten(Op);
        }
    } else if (Paare == 5 && !Antwort && IstBlock(Op) && S.Laenge == 0) {
        n = 5 + (S.Bytes[Kopflaenge + 6] | S.Bytes[Kopflaenge + 8] << 8);
    } else {
        return;
    }
    S.Laenge = Kopflaenge + 2 * n + 4;
    if (S.Laenge > ProtokollPlatz) S.Laenge = BisZurPause;  // too long to keep: the pause decides
}

void Kopfschritt() {
    const int i = S.Anzahl - 1;
    if (S.Bytes[i] != CybermasterRegel.Kopf[i]) Verwerfen(S, Name, "", false);
}
}  // namespace

bool CybermasterKopf(std::uint8_t Zeichen) {
    return Zeichen == CybermasterRegel.Kopf[0] || (Zeichen == CybermasterAntwortkopf && AntwortGeschuldet(Name));
}

void CybermasterSchritt(std::uint8_t Zeichen) {
    Sammeln(S, Zeichen);
    if (S.Anzahl == 1) {
        Kopflaenge = Zeichen == CybermasterRegel.Kopf[0] ? CybermasterRegel.Kopflaenge : 1;
        if (Kopflaenge == 1) RauschenZeigen();
        return;
    }
    if (S.Anzahl <= Kopflaenge) {
        Kopfschritt();
        if (S.Anzahl == Kopflaenge) RauschenZeigen();
        return;
    }
    const int i = S.Anzahl;
    if ((i - Kopflaenge) % 2) return;  // the first byte of a pair
    if ((S.Bytes[i - 2] ^ S.Bytes[i - 1]) != 0xFF) {
        // Whole pairs before it that end in their checksum are a packet
        // (of another length than its rule's); the broken pair is anew.
        if (Ganz(i - 2)) {
            Zeigen(i - 2, Mikrosekunden());
            NochmalsFramen(S.Bytes + i - 2, 2);
            return;
        }
        Verwerfen(S, Name,
                  "pair " + Zahl((i - Kopflaenge) / 2) + " (" + HexZahl(S.Bytes[i - 2], 2) + " " +
                      HexZahl(S.Bytes[i - 1], 2) + ") is no complement pair");
        return;
    }
    LaengeFestlegen();
    // At its rule's length or past it, the first pair that fits as the
    // checksum ends it.
    if (S.Laenge > 0 && i >= S.Laenge && Ganz(i)) Zeigen(i, Mikrosekunden());
    else if (i == ProtokollPlatz) Verwerfen(S, Name, "longer than " + Zahl(ProtokollPlatz) + " bytes");
}

bool CybermasterOffen() { return S.Anzahl > 0; }

void CybermasterPause(std::int64_t Wann) {
    const int i = S.Anzahl;
    if (i <= Kopflaenge) {
        Verwerfen(S, Name, "", false);
    } else if (Ganz(i)) {
        Zeigen(i, Wann);
    } else if (S.Laenge > 0 && i >= S.Laenge && (i - Kopflaenge) % 2 == 0) {
        // A chain past its rule's length without a fitting pair: a packet
        // of that length with a wrong checksum.
        const int n = S.Laenge;
        Verwerfen(S, Name, "checksum " + HexZahl(S.Bytes[n - 2], 2) + ", expected " + HexZahl(Pruefsumme(n), 2));
    } else {
        const std::string Soll = S.Laenge > 0 ? " of " + Zahl(S.Laenge) : "";
        Verwerfen(S, Name, "cut short after " + Zahl(i) + Soll + " bytes");
    }
}

void CybermasterZuruecksetzen() { S.Anzahl = 0; }
