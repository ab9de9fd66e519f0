#include "monitor/RcxProtokoll.h"

#include <string>

#include "monitor/LeitungFolgen.h"
#include "monitor/LnpProtokoll.h"
#include "monitor/Nebenrahmen.h"
#include "monitor/ProtokollZeilen.h"
#include "monitor/RcxDekoder.h"
#include "monitor/RcxGrundlagen.h"
#include "monitor/RcxLaden.h"
#include "monitor/RcxOpcodes.h"
#include "monitor/RcxSchnell.h"
#include "platform/Platform.h"
#include "serial/SchnittstelleInit.h"
#include "serial/SchnittstellenIsr.h"
#include "shell/Einstellungen.h"
#include "ui/Konsole.h"

std::uint8_t ProtokollRahmen[ProtokollPlatz];
int ProtokollIndex;

namespace {
constexpr int Kuerzestes = 7;
constexpr Moment Wiederholzeit = 2'000'000;  // µs: a tool retries a request within 2 s

// A brick sends a packet's bytes back to back, but they reach the monitor a
// FIFO's worth at a time: silence of more than 4 hundredths beyond the time
// a FIFO's worth takes on the line ends whatever is open.
std::int32_t Pause() {
    const std::int32_t Baudrate = AktuelleLeitung().Baudrate;
    return 4 + (SendeBlock * Zeichenbits() * 100 + Baudrate - 1) / Baudrate;
}

// The time from `Damals` to `Jetzt`, across midnight too.
std::int32_t HundertstelSeit(std::int32_t Damals, std::int32_t Jetzt) {
    return (Jetzt - Damals + HundertstelAmTag) % HundertstelAmTag;
}
// On the steady clock; a replay's stamps that go back give no time between.
Moment MikrosekundenSeit(Moment Damals, Moment Jetzt) { return Jetzt > Damals ? Jetzt - Damals : 0; }

// The frame in ProtokollRahmen.
bool KopfErgaenzt;  // the header's 0x55 was lost and is not on the line
int Erwartet;       // its length by its opcode's rule; 0: from the chain of pairs
bool IstAntwort;
bool IstSetMessage;
Moment Beginn;   // when the frame's first byte came
Moment Endzeit;  // when the frame being shown ended

// Bytes to take anew, ahead of any later byte: the rest of a frame that
// ended early. Frame and queue together never hold more than ProtokollPlatz
// bytes, since a frame ends at ProtokollPlatz - 1 and bytes only move between
// the two.
std::uint8_t Nachholen[ProtokollPlatz];
int NachholAnfang, NachholAnzahl;

// The pause rule.
bool Offen;                   // a packet or a noise run waits for its end
bool ZeichenGekommen;         // a byte came in this turn of the main loop
bool StilleGemessen;          // the quiet since the last byte has a start time
std::int32_t LetztesZeichen;  // when the quiet began (Hundertstel)
Moment LetztesZeichenMoment;  // the same

// The last request, damaged or not: a reply is the complement of its
// opcode, and the reply's length may depend on its data.
struct Anfragezustand {
    std::uint8_t Opcode;
    std::uint8_t Daten[8];
    int Laenge;
    int Antwortlaenge;  // the reply's data bytes, or Unbestimmt
    int Ausstehend;     // replies still owed: one for it, one for each retry
    Moment Zeit;        // when it ended
};
Anfragezustand Anfrage;

// On a tapped line each byte's sender is known: the side of the bytes being
// framed, and what the PC sent that the tower has not echoed yet (a ring;
// its first `EchoAnzahl` bytes came back so far).
platform::Sender Seite;
std::uint8_t Gesendet[ProtokollPlatz];
int GesendetAnfang, GesendetAnzahl, EchoAnzahl;
// The last request that arrived whole: the same opcode byte again soon
// after is a retransmission.
bool Ausgefuehrt;
std::uint8_t AusgefuehrtOpcode;
Moment AusgefuehrtZeit;

void Annehmen(std::uint8_t Zeichen);

// Which brick's framing named the packet being shown ("" the RCX's), and
// the last request.
std::string Vorsatz, AnfrageVorsatz;
// "Request" or "CyberMaster request".
std::string Art(const char* Gross, const char* Klein) { return Vorsatz.empty() ? Gross : Vorsatz + " " + Klein; }

void Neubeginn() {
    ProtokollIndex = 0;
    KopfErgaenzt = false;
    Erwartet = 0;
    IstAntwort = IstSetMessage = false;
}

void Nochmals(const std::uint8_t* Bytes, int Anzahl) {
    for (int k = Anzahl - 1; k >= 0; --k) {
        NachholAnfang = (NachholAnfang + ProtokollPlatz - 1) % ProtokollPlatz;
        Nachholen[NachholAnfang] = Bytes[k];
        ++NachholAnzahl;
    }
}

void Abarbeiten() {
    while (NachholAnzahl > 0) {
        const std::uint8_t Zeichen = Nachholen[NachholAnfang];
        NachholAnfang = (NachholAnfang + 1) % ProtokollPlatz;
        --NachholAnzahl;
        Annehmen(Zeichen);
    }
}

std::string Opcode(std::uint8_t Op) { return "$" + HexZahl(Op, 2); }
std::string Bytes(int n) { return Mehrzahl(n, "byte", "bytes"); }

// Bytes of the frame on the line: a lost 0x55 is not.
int AufDerLeitung(int Laenge) { return Laenge - (KopfErgaenzt ? 1 : 0); }

// The data bytes of a frame of `Laenge` bytes that ends with its checksum pair.
int DatenLesen(int Laenge, std::uint8_t* Daten) {
    const int n = (Laenge - Kuerzestes) / 2;
    for (int k = 0; k < n; ++k) Daten[k] = ProtokollRahmen[5 + 2 * k];
    return n;
}

std::uint8_t Summe(int Laenge) {
    std::uint8_t s = ProtokollRahmen[3];
    for (int k = 5; k < Laenge - 2; k += 2) s = static_cast<std::uint8_t>(s + ProtokollRahmen[k]);
    return s;
}

bool PruefsummeStimmt(int Laenge) { return Summe(Laenge) == ProtokollRahmen[Laenge - 2]; }

// What the PC sent is its request whatever its opcode looks like.
bool AntwortAuf(std::uint8_t Op) {
    return Seite != platform::Sender::Pc && Anfrage.Ausstehend > 0 && Op == static_cast<std::uint8_t>(~Anfrage.Opcode);
}

void AnfrageMerken(std::uint8_t Op, const std::uint8_t* Daten, int n) {
    const bool Nochmal =
        Anfrage.Ausstehend > 0 && Op == Anfrage.Opcode && MikrosekundenSeit(Anfrage.Zeit, Endzeit) <= Wiederholzeit;
    const int Antwort = AntwortLaenge(Op, Daten, n);
    Anfrage.Opcode = Op;
    Anfrage.Laenge = n < 8 ? n : 8;
    for (int i = 0; i < Anfrage.Laenge; ++i) Anfrage.Daten[i] = Daten[i];
    Anfrage.Antwortlaenge = Antwort;
    Anfrage.Ausstehend = Antwort == KeineAntwort ? 0 : Nochmal ? Anfrage.Ausstehend + 1 : 1;
    Anfrage.Zeit = Endzeit;
}

constexpr std::size_t Alle = 3 * ProtokollPlatz;  // room for every byte of a frame

// The words for `n` data bytes where the opcode's rule takes `Soll`: more
// are named after the words for the first `Soll`, fewer instead of words,
// every byte of them (a long line goes on in the next rows).
std::string Abweichung(const std::string& Worte, const std::uint8_t* Daten, int n, int Soll) {
    if (n > Soll)
        return (Soll > 0 ? Worte + ", " : "") + Bytes(n - Soll) +
               " more than it takes: " + HexFolge(Daten + Soll, n - Soll, Alle);
    return Bytes(Soll - n) + " fewer than it takes" + (n > 0 ? ": " + HexFolge(Daten, n, Alle) : "");
}

void AnfrageZeigen(std::uint8_t Op, const std::uint8_t* Daten, int n, int Soll) {
    const OpcodeEintrag* e = OpcodeSuchen(Op);
    // The same opcode byte again within a retry's time is a retransmission:
    // the brick answers it but does not carry it out again (Remote, sent
    // over and over while a button is held, is exempt).
    const bool Wiederholt = Ausgefuehrt && Op == AusgefuehrtOpcode && Op != RcxFernbedienung &&
                            MikrosekundenSeit(AusgefuehrtZeit, Endzeit) <= Wiederholzeit;
    AnfrageVorsatz = Vorsatz;
    std::string Text = Art("Request", "request") + " " + Opcode(Op) + " " + (e ? e->Name : "unknown");
    const auto Lesen = [&](int Anzahl) { return e ? AnfrageText(*e, Daten, Anzahl) : HexFolge(Daten, Anzahl, 40); };
    const std::string Worte = n == Soll ? Lesen(n) : Abweichung(Lesen(Soll), Daten, n, Soll);
    if (Wiederholt) Text += " (repeated)";
    if (!Worte.empty()) Text += ": " + Worte;
    const std::string Nachsatz = LadenAnfrage(Op, Daten, n);
    PaketBezug(Op, Op, Daten, n);
    ProtokollZeile(Zeilenart::Anfrage, Text);
    if (!Nachsatz.empty()) ProtokollZeile(Zeilenart::Beschaedigt, "Damaged: " + Nachsatz);
    Ausgefuehrt = true;
    AusgefuehrtOpcode = Op;
    AusgefuehrtZeit = Endzeit;
    AnfrageMerken(Op, Daten, n);
}

void AntwortZeigen(std::uint8_t Op, const std::uint8_t* Daten, int n, int Soll) {
    const OpcodeEintrag* e = OpcodeSuchen(Anfrage.Opcode);
    const std::string Name = e ? e->Name : "to " + Opcode(Anfrage.Opcode);
    const auto Lesen = [&](int Anzahl) {
        return e        ? AntwortText(*e, Anfrage.Opcode, Anfrage.Daten, Anfrage.Laenge, Daten, Anzahl)
               : Anzahl ? HexFolge(Daten, Anzahl, 40)
                        : "ok";
    };
    const std::string Worte = n == Soll ? Lesen(n) : Abweichung(Lesen(Soll), Daten, n, Soll);
    // How long after its request's last byte the reply's first began: each
    // byte is taken the moment it is whole (JedesZeichenMelden), the first
    // one character time after it began.
    const Moment Abstand = MikrosekundenSeit(Anfrage.Zeit, Beginn) - Zeichenzeit();
    const std::string Dauer = " (" + std::to_string(Abstand > 0 ? (Abstand + 500) / 1000 : 0) + " ms)";
    PaketBezug(Op, Anfrage.Opcode, Daten, n);
    ProtokollZeile(Zeilenart::Antwort, Art("Reply", "reply") + " " + Opcode(Op) + " " + Name + ": " + Worte + Dauer +
                                           LadenAntwort(Anfrage.Opcode, Daten, n));
    --Anfrage.Ausstehend;
    LadenNachAntwort(Anfrage.Opcode, Anfrage.Daten, Anfrage.Laenge, Daten, n);
    const bool Folgte = LeitungFolgt();
    FolgenNachAntwort(Anfrage.Opcode);
    // Another program answers on the other line: what the last one carried
    // out says nothing of what it will.
    if (LeitungFolgt() != Folgte) Ausgefuehrt = false;
}

// A frame that fails a test: what failed, and its bytes on the line (not a
// lost 0x55), as many as the row holds. A damaged reply still answers. A
// damaged request is still the one the next reply answers, once a pair
// after its opcode's has held: a request that lost its opcode byte reads
// as its own complement, ~op op ~op, and the retry after it would pass for
// the reply.
void Beschaedigt(const std::string& Was, int Bis) {
    const std::string Anfang = "Damaged: " + Was + ": ";
    const int Ab = KopfErgaenzt ? 1 : 0;
    ProtokollZeile(Zeilenart::Beschaedigt,
                   Anfang + HexFolge(ProtokollRahmen + Ab, Bis - Ab, Zeilenbreite - Anfang.size()));
    if (Bis < 5 || IstSetMessage) return;  // no opcode
    if (IstAntwort) {
        --Anfrage.Ausstehend;
        return;
    }
    if (Bis < Kuerzestes) return;
    std::uint8_t Daten[ProtokollPlatz / 2];
    const int n = (Bis - 5) / 2;  // the pairs that held after the opcode's
    for (int k = 0; k < n; ++k) Daten[k] = ProtokollRahmen[5 + 2 * k];
    AnfrageMerken(ProtokollRahmen[3], Daten, n);
}

// A frame of `Laenge` bytes whose pairs all held, the last its checksum.
void RahmenZeigen(int Laenge) {
    if (!PruefsummeStimmt(Laenge)) {
        Beschaedigt("checksum " + HexZahl(ProtokollRahmen[Laenge - 2], 2) + ", expected " + HexZahl(Summe(Laenge), 2),
                    Laenge);
        return;
    }
    std::uint8_t Daten[ProtokollPlatz / 2];
    const int n = DatenLesen(Laenge, Daten);
    const std::uint8_t Op = ProtokollRahmen[3];
    int Soll = Erwartet ? (Erwartet - Kuerzestes) / 2 : n;
    // A reply's opcode byte can also be a request's (2D is answered with
    // D2, the Remote's opcode): a packet that has the request's length and
    // not the reply's is the request.
    const OpcodeEintrag* e = OpcodeSuchen(Op);
    if (IstAntwort && Seite == platform::Sender::Unknown && n != Soll && e && n == Datenlaenge(*e)) {
        IstAntwort = false;
        Soll = n;
    }
    if (IstAntwort) AntwortZeigen(Op, Daten, n, Soll);
    else AnfrageZeigen(Op, Daten, n, Soll);
}

std::string Gekuerzt(int Bis) {
    const std::string Soll = Erwartet ? " of " + std::to_string(AufDerLeitung(Erwartet)) : "";
    return "cut short after " + std::to_string(AufDerLeitung(Bis)) + Soll + " bytes";
}

// The frame ends with its first `Ende` bytes, or before: whole pairs that
// end in a fitting checksum are a packet (of the rule's length or not); a
// chain past the rule without one is a packet of the rule's length with a
// wrong checksum; anything else is damaged for `Warum`. What follows the
// frame's end is taken anew.
void Abbrechen(int Ende, const std::string& Warum) {
    const int Ganz = Ende % 2 ? Ende : Ende - 1;
    int Bis = Ende;
    if (!IstSetMessage && Ganz >= Kuerzestes && (Erwartet == 0 || PruefsummeStimmt(Ganz))) RahmenZeigen(Bis = Ganz);
    else if (!IstSetMessage && Erwartet > 0 && Ganz >= Erwartet) RahmenZeigen(Bis = Erwartet);
    else Beschaedigt(Warum, Ende);
    Nochmals(ProtokollRahmen + Bis, ProtokollIndex - Bis);
    Neubeginn();
}

// The pair that closed the frame's first `i` bytes is no complement pair.
void PaarBricht(int i) {
    Endzeit = Mikrosekunden();
    const std::uint8_t a = ProtokollRahmen[i - 2], b = ProtokollRahmen[i - 1];
    // A header byte where a pair should be: the frame was cut short and
    // the next packet begins.
    if (a == RcxKopf) Abbrechen(i - 2, Gekuerzt(i - 2));
    else if (b == RcxKopf) Abbrechen(i - 1, Gekuerzt(i - 1));
    else
        Abbrechen(i - 2, "pair " + std::to_string((i - RcxKopfLaenge) / 2) + " (" + HexZahl(a, 2) + " " +
                             HexZahl(b, 2) + ") is no complement pair");
}

// How long the packet is by its opcode's rule, once its opcode pair is in.
void LaengeFestlegen() {
    const std::uint8_t Op = ProtokollRahmen[3];
    if (AntwortAuf(Op)) {
        IstAntwort = true;
        if (Anfrage.Antwortlaenge >= 0) Erwartet = Kuerzestes + 2 * Anfrage.Antwortlaenge;
    } else {
        // An opcode the table does not know: the protocol's length rule.
        Erwartet = Kuerzestes + 2 * Anfragedaten(Op);
    }
    if (Erwartet > ProtokollPlatz) Erwartet = 0;  // too long to keep: the chain decides
}

// A transfer-data block's length is in its own data bytes 3 and 4.
void BlockLaenge() {
    const int Bytes = ProtokollRahmen[9] | ProtokollRahmen[11] << 8;
    Erwartet = Kuerzestes + 2 * (5 + Bytes);
    if (Erwartet > ProtokollPlatz) Erwartet = 0;
}

// A set-message packet gives the set-message framing's line, but a message
// that line would call unknown reads as the request it is.
void SetMessageZeigen() {
    if (SetMessageArt(ProtokollRahmen) != Messageart::Unbekannt) {
        MitschriftBeginnen();
        SetMessageZeile(ProtokollRahmen);
        PaketBezug(RcxSetMessage, RcxSetMessage, ProtokollRahmen + 5, 1);
        Gezeigt.SetMessage = true;
        ZeileAusgeben(Zeilenart::Anfrage, MitschriftEnde());  // as ProtokollZeile's
    } else {
        PaketBezug(RcxSetMessage, RcxSetMessage, ProtokollRahmen + 5, 1);
        ProtokollZeile(Zeilenart::Anfrage,
                       "Request $F7 Set message: " + AnfrageText(*OpcodeSuchen(RcxSetMessage), ProtokollRahmen + 5, 1));
    }
}

bool TransferDaten() {
    const std::uint8_t Op = ProtokollRahmen[3];
    return !IstAntwort && IstBlock(Op);
}

// A packet may begin: only a reply needs the time it began, and only while
// one is owed can a packet be one.
void Beginnen() {
    if (Anfrage.Ausstehend > 0) Beginn = Mikrosekunden();
}

void KopfSchritt(std::uint8_t Zeichen) {
    switch (ProtokollIndex) {
        case 0:
            if (Zeichen == RcxKopf) {
                Beginnen();
                ProtokollRahmen[ProtokollIndex++] = Zeichen;
            } else if (Zeichen == 0xFF && NebenrahmenBeginnen(Zeichen)) {
                // a CyberMaster's reply after a single FF
            } else if (KopfErgaenzen(Zeichen, ProtokollRahmen)) {
                Beginnen();
                ProtokollIndex = 2;
                KopfErgaenzt = true;
            } else if (LnpKopf(Zeichen)) {
                LnpBeginnen(Zeichen);
            } else if (!NebenrahmenBeginnen(Zeichen)) {
                Rauscht(Zeichen);
            }
            return;
        case 1:
            if (Zeichen == 0xFF) {
                ProtokollRahmen[ProtokollIndex++] = Zeichen;
                return;
            }
            break;
        default:
            if (Zeichen == 0x00) {
                ProtokollRahmen[ProtokollIndex++] = Zeichen;
                RauschenZeigen();
                return;
            }
            break;
    }
    for (int k = KopfErgaenzt ? 1 : 0; k < ProtokollIndex; ++k) Rauscht(ProtokollRahmen[k]);
    Neubeginn();
    KopfSchritt(Zeichen);
}

// What the LNP framing gave back is taken anew, ahead of any later byte.
void LnpNachholen() { Nochmals(LnpZurueck, LnpZurueckAnzahl); }

void Annehmen(std::uint8_t Zeichen) {
    if (LeitungFolgt()) {
        SchnellSchritt(Zeichen);
        return;
    }
    if (NebenrahmenSchritt(Zeichen)) return;
    if (LnpOffen()) {
        LnpSchritt(Zeichen);
        LnpNachholen();
        return;
    }
    if (ProtokollIndex < RcxKopfLaenge) {
        KopfSchritt(Zeichen);
        return;
    }
    ProtokollRahmen[ProtokollIndex++] = Zeichen;
    const int i = ProtokollIndex;
    if (i == 4 && Zeichen == RcxSetMessage && !AntwortAuf(Zeichen)) {
        IstSetMessage = true;  // tested as the set-message framing tests it
        Erwartet = 9;
    }
    if (IstSetMessage) {
        if (i == Erwartet) {
            SetMessageZeigen();
            Neubeginn();
        }
        return;
    }
    if (i % 2 == 0) return;  // the first byte of a pair
    if ((ProtokollRahmen[i - 2] ^ ProtokollRahmen[i - 1]) != 0xFF) {
        PaarBricht(i);
        return;
    }
    if (i == 5) LaengeFestlegen();
    if (i == 13 && TransferDaten()) BlockLaenge();
    if (Erwartet > 0 && i >= Erwartet && PruefsummeStimmt(i)) {
        // A request's end is when a retry or reply is measured from; a
        // reply of its length stays one.
        if (!IstAntwort || i != Erwartet) Endzeit = Mikrosekunden();
        RahmenZeigen(i);
        Neubeginn();
    } else if (i == ProtokollPlatz - 1) {
        Endzeit = Mikrosekunden();
        Abbrechen(i, Gekuerzt(i));  // as long as a frame is kept: the chain ends here
    }
}

// What is open ends at `Wann`: a header so far is noise, a frame ends where
// it is.
void OffenesBeenden(Moment Wann) {
    Offen = false;
    while (ProtokollIndex > 0 || LnpOffen() || NebenrahmenOffen() || SchnellOffen()) {
        Endzeit = Wann;
        if (SchnellOffen()) {
            SchnellPause(Wann);
        } else if (NebenrahmenOffen()) {
            NebenrahmenPause(Wann);
        } else if (LnpOffen()) {
            LnpPause();
            LnpNachholen();
        } else if (ProtokollIndex < RcxKopfLaenge) {
            for (int k = KopfErgaenzt ? 1 : 0; k < ProtokollIndex; ++k) Rauscht(ProtokollRahmen[k]);
            Neubeginn();
        } else {
            Abbrechen(ProtokollIndex, Gekuerzt(ProtokollIndex));
        }
        Abarbeiten();
    }
    RauschenZeigen();
}

// A packet comes from one side: a byte of the other ends what is open.
void SeiteWechseln(platform::Sender Von) {
    if (Von == Seite) return;
    OffenesBeenden(Mikrosekunden());
    Seite = Von;
}

void Einreihen(std::uint8_t Zeichen, platform::Sender Von) {
    SeiteWechseln(Von);
    Annehmen(Zeichen);
    Abarbeiten();
}

std::uint8_t GesendetesByte(int k) { return Gesendet[(GesendetAnfang + k) % ProtokollPlatz]; }

// The tower's bytes that matched what the PC sent so far are no echo (none
// comes, as from the USB tower): they are taken as the tower's.
void KeinEcho() {
    std::uint8_t Bytes[ProtokollPlatz];
    const int n = EchoAnzahl;
    for (int k = 0; k < n; ++k) Bytes[k] = GesendetesByte(k);
    GesendetAnzahl = EchoAnzahl = 0;
    for (int k = 0; k < n; ++k) Einreihen(Bytes[k], platform::Sender::Tower);
}

// A serial tower hears its own transmission: what comes back from it as
// the PC sent it is the echo, named in one line once it is whole, not a
// second packet. Gives whether the byte was part of it.
bool EchoSchritt(std::uint8_t Zeichen, platform::Sender Von) {
    if (Von == platform::Sender::Pc) {
        if (GesendetAnzahl == ProtokollPlatz) GesendetAnzahl = EchoAnzahl = 0;  // no echo came for that long
        Gesendet[(GesendetAnfang + GesendetAnzahl++) % ProtokollPlatz] = Zeichen;
        return false;
    }
    if (Von != platform::Sender::Tower || GesendetAnzahl == 0) return false;
    if (Zeichen != GesendetesByte(EchoAnzahl)) {
        KeinEcho();
        return false;
    }
    if (++EchoAnzahl < GesendetAnzahl) return true;
    // The PC's noise (a header begun is one so far) is shown before its echo.
    if (ProtokollIndex < RcxKopfLaenge && !LnpOffen()) OffenesBeenden(Mikrosekunden());
    std::uint8_t Bytes[ProtokollPlatz];
    for (int k = 0; k < EchoAnzahl; ++k) Bytes[k] = GesendetesByte(k);
    const std::string Anfang = "Echo: ";
    ProtokollZeile(Zeilenart::Rauschen, Anfang + HexFolge(Bytes, EchoAnzahl, Zeilenbreite - Anfang.size()));
    GesendetAnfang = GesendetAnzahl = EchoAnzahl = 0;
    return true;
}
}  // namespace

void ProtokollSchritt(std::uint8_t Zeichen) {
    ZeichenGekommen = true;
    const platform::Sender Von = ZeichenHerkunft;
    if (!EchoSchritt(Zeichen, Von)) Einreihen(Zeichen, Von == platform::Sender::Unknown ? Seite : Von);
    // Only what a pause of the line would end keeps the view watching the
    // clock: after a packet shown whole there is nothing to wait for.
    Offen = ProtokollIndex > 0 || LnpOffen() || SchnellOffen() || NebenrahmenOffen() || RauschenGesammelt() ||
            EchoAnzahl > 0;
}

void ProtokollLeerlauf() {
    if (!Offen && !LeitungFolgt()) return;
    // While bytes come turn after turn the clock is not read: the first quiet
    // turn after a byte takes the time the quiet starts.
    if (ZeichenGekommen) {
        ZeichenGekommen = StilleGemessen = false;
        return;
    }
    const std::int32_t Jetzt = Hundertstel();
    if (!StilleGemessen) {
        LetztesZeichen = Jetzt;
        LetztesZeichenMoment = Mikrosekunden();
        StilleGemessen = true;
    }
    const std::int32_t Stille = HundertstelSeit(LetztesZeichen, Jetzt);
    if (Offen && Stille > Pause()) {
        // An echo begun comes whole, without a pause; one not begun yet may
        // come as late as a busy host reads it, also after the PC's open
        // packet has ended here.
        if (EchoAnzahl > 0) KeinEcho();
        OffenesBeenden(LetztesZeichenMoment);  // the frame ended with its last byte
    }
    FolgenLeerlauf(Stille);
    // With nothing open, only the end of following waits for the clock.
    if (!Offen && LeitungFolgt()) platform::clockMattersFrom((LetztesZeichen + Folgestille + 1) % HundertstelAmTag);
}

void ProtokollEnde() {
    if (Offen) {
        KeinEcho();
        OffenesBeenden(Mikrosekunden());
    }
    LnpAbschluss();
    LadenEnde();
}

bool AntwortFaellig(std::uint8_t Opcode) { return AntwortAuf(Opcode); }

int FaelligeAntwortlaenge() { return Anfrage.Antwortlaenge; }

void PaketZeigen(bool Antwort, std::uint8_t Opcode, const std::uint8_t* Daten, int Anzahl, Moment Anfang, Moment Ende,
                 const char* Geraet) {
    Beginn = Anfang;
    Endzeit = Ende;
    Vorsatz = Geraet;
    if (Antwort) {
        AntwortZeigen(Opcode, Daten, Anzahl, Anfrage.Antwortlaenge >= 0 ? Anfrage.Antwortlaenge : Anzahl);
    } else {
        const OpcodeEintrag* e = OpcodeSuchen(Opcode);
        const bool Block = IstBlock(Opcode) && Anzahl >= 5;
        const int Soll = Block ? 5 + RcxKurz(Daten + 2) : e ? Datenlaenge(*e) : Anzahl;
        AnfrageZeigen(Opcode, Daten, Anzahl, Soll);
    }
    Vorsatz.clear();
}

bool AntwortGeschuldet(const char* Geraet) { return Anfrage.Ausstehend > 0 && AnfrageVorsatz == Geraet; }

void NochmalsFramen(const std::uint8_t* Bytes, int Anzahl) { Nochmals(Bytes, Anzahl); }

void BrickosRahmenWaehlen() {
    JedesZeichenMelden = true;
    LejosRahmen = false;
}

void LejosRahmenWaehlen() {
    JedesZeichenMelden = true;
    LejosRahmen = true;
}

void ProtokollZuruecksetzen() {
    Neubeginn();
    LnpZuruecksetzen();
    NebenrahmenZuruecksetzen();
    RauschenVerwerfen();
    NachholAnzahl = 0;
    Offen = false;
    Anfrage = {};
    AnfrageVorsatz.clear();
    Ausgefuehrt = false;
    Seite = platform::Sender::Unknown;
    GesendetAnfang = GesendetAnzahl = EchoAnzahl = 0;
    FolgenAufgeben();
    LadenZuruecksetzen();
}
