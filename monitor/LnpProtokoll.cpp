#include "monitor/LnpProtokoll.h"

#include <algorithm>
#include <iterator>

#include "monitor/ProtokollZeilen.h"
#include "monitor/RcxGrundlagen.h"

bool LejosRahmen;
std::uint8_t LnpZurueck[LnpPlatz];
int LnpZurueckAnzahl;

namespace {
constexpr std::uint8_t Integritaet = 0xF0, Adressierung = 0xF1;

std::uint8_t Rahmen[LnpPlatz];
int Index;     // bytes of the open packet so far
int Laenge;    // its length; 0: not known yet
bool Llc;      // framed as leJOS LLC
bool Geraten;  // LLC without the user's choice

// The program download the loader is taking: what create announced, and
// which of the announced bytes data packets brought.
constexpr int DownloadPlatz = 65536 + 256;  // offsets are shorts; a data packet runs on past the last
struct DownloadTyp {
    bool Offen;
    int Programm, Text, Daten, Bss;
};
DownloadTyp Download;
std::uint8_t Erhalten[DownloadPlatz / 8];  // a bit for each announced byte

bool IstDa(int i) { return Erhalten[i / 8] >> i % 8 & 1; }
int Angekuendigt() { return std::min(Download.Text + Download.Daten, DownloadPlatz); }

// A line of the view: the noise before it ends first.
void Zeile(Zeilenart Art, std::string Text) {
    RauschenZeigen();
    ProtokollZeile(Art, std::move(Text));
}

// The open packet's bytes from `Ab` on are to be framed anew; with
// `ErstesRauschen` its first byte is noise.
void Zurueckgeben(int Ab, bool ErstesRauschen) {
    if (ErstesRauschen) Rauscht(Rahmen[Ab++]);
    LnpZurueckAnzahl = 0;
    for (int i = Ab; i < Index; ++i) LnpZurueck[LnpZurueckAnzahl++] = Rahmen[i];
}

void Neubeginn() {
    Index = Laenge = 0;
    Llc = Geraten = false;
}

// The data of a packet in the room left after `Vorne`: printable text in
// quotes, anything else as hex.
std::string Nutzlast(const std::string& Vorne, const std::uint8_t* d, int n) {
    if (n == 0) return Vorne + "no data";
    bool Druckbar = true;
    for (int i = 0; i < n; ++i) Druckbar = Druckbar && d[i] >= 0x20 && d[i] < 0x7F;
    if (!Druckbar) return Vorne + HexFolge(d, n, Zeilenbreite - Vorne.size());
    return Vorne + "\"" + std::string(d, d + n) + "\"";
}

std::string Adresse(std::uint8_t a) { return Zahl(a >> 4) + ":" + Zahl(a & 0x0F); }
std::string Programm(std::uint8_t Nummer) { return "program " + Zahl(Nummer + 1); }

// The checksum a packet of `n` bytes should end with: LNP starts the sum
// at FF, LLC at 0.
std::uint8_t Summe(const std::uint8_t* p, int n, bool AlsLlc) {
    std::uint8_t s = AlsLlc ? 0x00 : 0xFF;
    for (int i = 0; i < n - 1; ++i) s = static_cast<std::uint8_t>(s + p[i]);
    return s;
}
int LlcLaenge(std::uint8_t Kopf) { return (Kopf & 0x07) + 2; }
// Whether a header byte starts an LLC packet rather than an LNP one.
bool LlcKopf(std::uint8_t Kopf) { return LejosRahmen || Kopf >= 0xF8; }

// --- The program download ---------------------------------------------------

// The announced bytes that did not arrive, as ranges: "0-247, 300".
std::string Luecken(int Soll) {
    std::string Text;
    for (int i = 0; i < Soll;) {
        if (IstDa(i)) {
            ++i;
            continue;
        }
        const int Von = i;
        while (i < Soll && !IstDa(i)) ++i;
        Text += (Text.empty() ? "" : ", ") + Zahl(Von) + (i - 1 > Von ? "-" + Zahl(i - 1) : "");
    }
    return Text;
}

// The sizes create announced and how many of the bytes arrived; the
// missing ones in a line of their own.
void DownloadZusammenfassen() {
    if (!Download.Offen) return;
    Download.Offen = false;
    const int Soll = Angekuendigt();
    int Angekommen = 0;
    for (int i = 0; i < Soll; ++i) Angekommen += IstDa(i);
    const std::string Name = "LNP " + Programm(Download.Programm);
    Zeile(Zeilenart::Zusammenfassung, Name + (Angekommen == Soll ? " downloaded" : " incomplete") + ": text " +
                                          Zahl(Download.Text) + ", data " + Zahl(Download.Daten) + ", bss " +
                                          Zahl(Download.Bss) + "; " + Zahl(Angekommen) + " of " + Zahl(Soll) +
                                          " bytes");
    if (Angekommen < Soll) Zeile(Zeilenart::Inhalt, Name + " missing: " + Luecken(Soll));
}

void DownloadBeginnen(const std::uint8_t* d) {
    DownloadZusammenfassen();
    Download = {true, d[0], KurzHochZuerst(d + 1), KurzHochZuerst(d + 3), KurzHochZuerst(d + 5)};
    for (std::uint8_t& b : Erhalten) b = 0;
}

// After its line: the bytes of a data packet for the open download; once
// all announced bytes are in, the download is summed up.
void DownloadDaten(std::uint8_t Nummer, int Ab, int n) {
    if (!Download.Offen || Nummer != Download.Programm) return;
    const int Soll = Angekuendigt();
    for (int i = Ab; i < Ab + n && i < Soll; ++i) Erhalten[i / 8] |= static_cast<std::uint8_t>(1 << i % 8);
    for (int i = 0; i < Soll; ++i)
        if (!IstDa(i)) return;
    DownloadZusammenfassen();
}

// --- Loader commands (port 0) -----------------------------------------------

struct LaderBefehl {
    const char* Name;
    int Mindestens;  // data bytes after the command byte
};
constexpr LaderBefehl LaderBefehle[] = {
    {"Acknowledge", 0}, {"Delete", 1}, {"Create", 12}, {"Offsets", 7},
    {"Data", 3},        {"Run", 1},    {"IR mode", 1}, {"Set host address", 1},
};

// The words of loader command `c` for its first `n` bytes `d`, all of
// which it takes, in the room left after `Vorne`.
std::string Befehlsworte(const std::string& Vorne, std::uint8_t c, const std::uint8_t* d, int n) {
    const LaderBefehl& b = LaderBefehle[c];
    switch (c) {
        case 0:
            if (n == 0) return Vorne + b.Name;
            if (n == 1) return Vorne + "Acknowledge " + Programm(d[0]);
            return Vorne + "Acknowledge " + Programm(d[0]) + ": text at " + HexZahl(KurzHochZuerst(d + 1), 4) +
                   ", data at " + HexZahl(KurzHochZuerst(d + 3), 4) + ", bss at " + HexZahl(KurzHochZuerst(d + 5), 4);
        case 2:
            // dll always asks for priority 10; only another one is worth the
            // room in the row.
            return Vorne + "Create " + Programm(d[0]) + (d[11] == 10 ? "" : " (priority " + Zahl(d[11]) + ")") +
                   ": text " + Zahl(KurzHochZuerst(d + 1)) + ", data " + Zahl(KurzHochZuerst(d + 3)) + ", bss " +
                   Zahl(KurzHochZuerst(d + 5)) + ", stack " + Zahl(KurzHochZuerst(d + 7)) + ", start " +
                   Zahl(KurzHochZuerst(d + 9));
        case 3:
            return Vorne + "Offsets " + Programm(d[0]) + ": text " + Zahl(KurzHochZuerst(d + 1)) + ", data " +
                   Zahl(KurzHochZuerst(d + 3)) + ", bss " + Zahl(KurzHochZuerst(d + 5));
        case 4: {
            const std::string Kopf =
                Vorne + "Data " + Programm(d[0]) + " at " + Zahl(KurzHochZuerst(d + 1)) + ": " + Zahl(n - 3) + " bytes";
            return n > 3 ? Kopf + ": " + HexFolge(d + 3, n - 3, Zeilenbreite - Kopf.size() - 2) : Kopf;
        }
        case 6: return Vorne + "IR mode " + (d[0] == 0 ? "near" : d[0] == 1 ? "far" : Zahl(d[0]));
        case 7: return Vorne + "Set host address " + Zahl(d[0]);
        default: return Vorne + b.Name + " " + Programm(d[0]);  // delete, run
    }
}

// Bytes after what a command takes: " (2 more bytes: 01 02)".
std::string Mehr(const std::uint8_t* d, int n) {
    return n > 0 ? " (" + Mehrzahl(n, "more byte", "more bytes") + ": " + HexFolge(d, n, 3 * LnpPlatz) + ")" : "";
}

// The words of a loader command `c` with its `n` bytes `d`, and the bytes
// after what it takes. An acknowledge takes a program number, and then the
// three addresses a create gets.
std::string LaderWorte(const std::string& Vorne, std::uint8_t c, const std::uint8_t* d, int n) {
    if (c >= std::size(LaderBefehle)) return Vorne + "Loader command $" + HexZahl(c, 2) + Nutzlast(": ", d, n);
    const LaderBefehl& b = LaderBefehle[c];
    if (n < b.Mindestens) return Nutzlast(Vorne + b.Name + " (too short): ", d, n);
    const int Genommen = c == 4 ? n : c == 0 ? (n >= 7 ? 7 : n >= 1 ? 1 : 0) : b.Mindestens;
    return Befehlsworte(Vorne, c, d, Genommen) + Mehr(d + Genommen, n - Genommen);
}

// A loader command's line, and what it does to the download.
void LaderZeile(const std::string& Vorne, const std::uint8_t* d, int n) {
    const std::uint8_t c = d[0];
    const int Mindestens = c < std::size(LaderBefehle) ? LaderBefehle[c].Mindestens : 0;
    const bool Vollstaendig = n - 1 >= Mindestens;
    if (Vollstaendig && c == 2) DownloadBeginnen(d + 1);
    else if (Vollstaendig && (c == 1 || c == 5) && Download.Offen && d[1] == Download.Programm)
        DownloadZusammenfassen();
    Zeile(c == 0 ? Zeilenart::Antwort : Zeilenart::Anfrage, LaderWorte(Vorne, c, d + 1, n - 1));
    if (Vollstaendig && c == 4) DownloadDaten(d[1], KurzHochZuerst(d + 2), n - 4);
}

// --- Whole packets ------------------------------------------------------------

void LnpZeile() {
    const std::uint8_t* d = Rahmen + 2;
    const int n = Rahmen[1];
    if (Rahmen[0] == Integritaet) {
        Zeile(Zeilenart::Anfrage, Nutzlast("LNP integrity: ", d, n));
        return;
    }
    const std::string Vorne = "LNP " + Adresse(d[0]) + " <- " + Adresse(d[1]) + " ";
    if ((d[0] & 0x0F) == 0 && n > 2) LaderZeile(Vorne, d + 2, n - 2);
    else Zeile(Zeilenart::Anfrage, Nutzlast(Vorne.substr(0, Vorne.size() - 1) + ": ", d + 2, n - 2));
}

void LlcZeile(const std::uint8_t* p, int n, bool Vermutet) {
    const std::string Vorne =
        std::string("leJOS LLC seq ") + (p[0] & 0x08 ? "1" : "0") + (Vermutet ? " (guessed)" : "") + ": ";
    if (n == 2) Zeile(Zeilenart::Antwort, Vorne + "acknowledge");
    else Zeile(Zeilenart::Anfrage, Nutzlast(Vorne, p + 1, n - 2));
}

// Whether a standard header, or a packet that holds and is framed as the
// user chose (LNP, or LLC with leJOS chosen; never a guess), starts within
// the open packet's bytes after its first.
bool PaketDarin() {
    for (int Ab = 1; Ab < Index; ++Ab) {
        const std::uint8_t* p = Rahmen + Ab;
        const int Rest = Index - Ab;
        if (Rest >= 3 && p[0] == 0x55 && p[1] == 0xFF && p[2] == 0x00) return true;
        const bool AlsLlc = LlcKopf(p[0]);
        if (!LnpKopf(p[0]) || Rest < 2 || (AlsLlc && !LejosRahmen)) continue;
        const int n = AlsLlc ? LlcLaenge(p[0]) : p[1] + 3;
        if (n <= Rest && Summe(p, n, AlsLlc) == p[n - 1]) return true;
    }
    return false;
}

// The open packet does not hold (`Grund`: why).
void HaeltNicht(const std::string& Grund) {
    const int n = LlcLaenge(Rahmen[0]);
    if ((Llc && Geraten) || PaketDarin()) {
        // A guess that failed, or a packet inside: the header byte was noise.
        Zurueckgeben(0, true);
    } else if (!Llc && !LejosRahmen && n <= Index && Summe(Rahmen, n, true) == Rahmen[n - 1]) {
        // An LNP packet that begins with a whole LLC one: leJOS, most likely.
        LlcZeile(Rahmen, n, true);
        Zurueckgeben(n, false);
    } else if (Index <= 2) {
        Zurueckgeben(0, true);  // a header and perhaps a length say too little
    } else {
        const std::string Vorne = std::string("Damaged: ") + (Llc ? "leJOS LLC " : "LNP ") + Grund + ": ";
        Zeile(Zeilenart::Beschaedigt, Vorne + HexFolge(Rahmen, Index, Zeilenbreite - Vorne.size()));
    }
    Neubeginn();
}

void Ganz() {
    const std::uint8_t Soll = Summe(Rahmen, Index, Llc);
    const std::uint8_t Pruefsumme = Rahmen[Index - 1];
    if (Soll != Pruefsumme) {
        HaeltNicht("checksum " + HexZahl(Pruefsumme, 2) + ", expected " + HexZahl(Soll, 2));
        return;
    }
    if (Llc) LlcZeile(Rahmen, Index, Geraten);
    else LnpZeile();
    Neubeginn();
}
}  // namespace

bool LnpKopf(std::uint8_t Zeichen) {
    if (LejosRahmen) return Zeichen >= 0xF0 && Zeichen != 0xFF;
    return Zeichen == Integritaet || Zeichen == Adressierung || Zeichen == 0xF8 || Zeichen == 0xF9;
}

bool LnpOffen() { return Index > 0; }

void LnpBeginnen(std::uint8_t Zeichen) {
    Neubeginn();
    LnpZurueckAnzahl = 0;
    Rahmen[Index++] = Zeichen;
    Llc = LlcKopf(Zeichen);
    Geraten = !LejosRahmen;
    if (Llc) Laenge = LlcLaenge(Zeichen);
}

void LnpSchritt(std::uint8_t Zeichen) {
    LnpZurueckAnzahl = 0;
    Rahmen[Index++] = Zeichen;
    if (Index == 2 && !Llc) {
        if (Rahmen[0] == Adressierung && Zeichen < 2) {
            // No room for the two addresses: not an LNP packet.
            Zurueckgeben(0, true);
            Neubeginn();
            return;
        }
        Laenge = Zeichen + 3;
    }
    if (Index == Laenge) Ganz();
}

void LnpPause() {
    LnpZurueckAnzahl = 0;
    if (Index == 0) return;
    HaeltNicht("cut short after " + Zahl(Index) + " of " + Zahl(Laenge) + " bytes");
}

void LnpAbschluss() { DownloadZusammenfassen(); }

void LnpZuruecksetzen() {
    Neubeginn();
    Download.Offen = false;
    LnpZurueckAnzahl = 0;
}
