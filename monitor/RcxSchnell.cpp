#include "monitor/RcxSchnell.h"

#include <string>

#include "monitor/ProtokollZeilen.h"
#include "monitor/Rahmenregeln.h"
#include "monitor/RcxGrundlagen.h"
#include "monitor/RcxOpcodes.h"
#include "monitor/RcxProtokoll.h"

namespace {
constexpr int Unbekannt = 0;     // a length not known yet
constexpr int BisZurPause = -1;  // a reply of no known length: the pause ends it

std::uint8_t Rahmen[ProtokollPlatz];
int Index;
int Laenge;        // the packet's bytes, Unbekannt or BisZurPause
int Opcodestelle;  // where its opcode is
int Datenab;       // where its data begin
bool Antwort;
bool Geschuldet;  // a reply that the last request is owed
std::int64_t Beginn;

void Neubeginn() {
    Index = Laenge = 0;
    Antwort = false;
}

// The sum over the opcode and the data up to the packet's last byte.
std::uint8_t Summe(int n) {
    std::uint8_t s = Rahmen[Opcodestelle];
    for (int k = Datenab; k < n - 1; ++k) s = static_cast<std::uint8_t>(s + Rahmen[k]);
    return s;
}

// The packet's first `n` bytes, the last its sum.
void Abschliessen(int n, std::int64_t Ende) {
    if (Summe(n) == Rahmen[n - 1]) {
        // A reply no request owes reads as the standard framing reads one.
        PaketZeigen(Antwort && Geschuldet, Rahmen[Opcodestelle], Rahmen + Datenab, n - 1 - Datenab, Beginn, Ende);
    } else {
        const std::string Anfang =
            "Damaged: fast packet, checksum " + HexZahl(Rahmen[n - 1], 2) + ", expected " + HexZahl(Summe(n), 2) + ": ";
        ProtokollZeile(Zeilenart::Beschaedigt, Anfang + HexFolge(Rahmen, n, Zeilenbreite - Anfang.size()));
    }
    Neubeginn();
}

// The length of a request, once its opcode (and a block's length field) is in.
void AnfrageLaenge() {
    const std::uint8_t Op = Rahmen[1];
    if (IstBlock(Op)) {
        if (Index == 6) Laenge = 2 + 5 + RcxKurz(Rahmen + 4) + 1;
        return;
    }
    Laenge = 2 + Anfragedaten(Op) + 1;
}

// The length of a reply, once its opcode is in.
void AntwortLaenge() {
    const std::uint8_t r = Rahmen[3];
    const bool Unlock = Grundopcode(static_cast<std::uint8_t>(~r)) == Freischaltopcode;
    Datenab = Unlock ? 5 : 4;
    Geschuldet = AntwortFaellig(r);
    const int n = Geschuldet ? FaelligeAntwortlaenge() : Unbestimmt;
    Laenge = n >= 0 ? Datenab + n + 1 : BisZurPause;
}

// The header so far was none: its bytes are noise.
void KopfVerwerfen() {
    for (int k = 0; k < Index; ++k) Rauscht(Rahmen[k]);
    Neubeginn();
}

void Kopf(std::uint8_t Zeichen) {
    if (Index == 0) {
        if (Zeichen == SchnellAnfrage.Kopf[0]) {
            RauschenZeigen();
            Beginn = Mikrosekunden();
            Opcodestelle = 1;
            Datenab = 2;
        } else if (Zeichen == SchnellAntwort.Kopf[0]) {
            Beginn = Mikrosekunden();
        } else {
            Rauscht(Zeichen);
            return;
        }
        Rahmen[Index++] = Zeichen;
        return;
    }
    if (Zeichen != SchnellAntwort.Kopf[Index]) {
        KopfVerwerfen();
        Kopf(Zeichen);
        return;
    }
    Rahmen[Index++] = Zeichen;
    if (Index == SchnellAntwort.Kopflaenge) {
        RauschenZeigen();
        Antwort = true;
        Opcodestelle = 3;
    }
}
}  // namespace

void SchnellSchritt(std::uint8_t Zeichen) {
    const bool ImKopf = Index == 0 || (Rahmen[0] == SchnellAntwort.Kopf[0] && Index < SchnellAntwort.Kopflaenge);
    if (ImKopf) {
        Kopf(Zeichen);
        return;
    }
    Rahmen[Index++] = Zeichen;
    if (Index == Opcodestelle + 1) {
        if (Antwort) AntwortLaenge();
        else AnfrageLaenge();
    } else if (!Antwort && Laenge == Unbekannt) {
        AnfrageLaenge();
    }
    if (Laenge > ProtokollPlatz) Laenge = ProtokollPlatz;  // too long to keep: its sum is looked for there
    if (Index == Laenge || Index == ProtokollPlatz) Abschliessen(Index, Mikrosekunden());
}

bool SchnellOffen() { return Index > 0; }

void SchnellPause(std::int64_t Wann) {
    if (Index == 0) return;
    // No opcode yet: a header alone (a lone FF is also a keep-alive) is noise.
    if (Index <= (Rahmen[0] == SchnellAnfrage.Kopf[0] ? SchnellAnfrage.Kopflaenge : SchnellAntwort.Kopflaenge)) {
        KopfVerwerfen();
        return;
    }
    if (Laenge == BisZurPause && Index > Datenab) {
        Abschliessen(Index, Wann);
        return;
    }
    const std::string Soll = Laenge > 0 ? " of " + Zahl(Laenge) : "";
    const std::string Anfang = "Damaged: fast packet, cut short after " + Zahl(Index) + Soll + " bytes: ";
    ProtokollZeile(Zeilenart::Beschaedigt, Anfang + HexFolge(Rahmen, Index, Zeilenbreite - Anfang.size()));
    Neubeginn();
}

void SchnellZuruecksetzen() { Neubeginn(); }
