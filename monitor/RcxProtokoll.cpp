#include "monitor/RcxProtokoll.h"

#include <string>

#include "monitor/HexMonitor.h"
#include "monitor/RcxDekoder.h"
#include "monitor/RcxOpcodes.h"
#include "serial/SchnittstelleInit.h"
#include "shell/Einstellungen.h"
#include "ui/Konsole.h"

std::uint8_t ProtokollRahmen[ProtokollPlatz];
int ProtokollIndex;
bool ProtokollAnsicht;

namespace {
constexpr std::uint8_t Kopf = 0x55, SetMessage = 0xF7, Fernbedienung = 0xD2;
constexpr int KopfLaenge = 3, Kuerzestes = 7;
// A brick sends a packet's bytes back to back, but they reach the monitor a
// FIFO's worth at a time: silence of more than 4 hundredths beyond the time
// a FIFO's worth takes on the line ends whatever is open.
std::int32_t Pause() {
    const std::int32_t Zeichenbits = 1 + Einstellungen.Datenbits + (Einstellungen.Paritaet ? 1 : 0) + Einstellungen.Stopbits;
    return 4 + (SendeBlock * Zeichenbits * 100 + Einstellungen.Baudrate - 1) / Einstellungen.Baudrate;
}
constexpr std::size_t Zeilenbreite = 79;  // one row of the output window, never wrapped

std::uint8_t Rauschen[ProtokollPlatz];
int RauschAnzahl;
bool KopfErgaenzt;    // the header's 0x55 was lost and is not on the line
int Erwartet;         // the packet's length; 0: from the chain of pairs
bool IstAntwort;
bool IstSetMessage;
bool Offen;           // a packet or a noise run waits for its end
bool ZeichenGekommen;  // a byte came in this turn of the main loop
bool StilleGemessen;   // the quiet since the last byte has a start time
std::int32_t LetztesZeichen;
// The last request: its opcode, its data (a reply's length may depend on
// them), and whether a reply to it is still to come.
bool AnfrageGesehen;
std::uint8_t AnfrageOpcode;
std::uint8_t AnfrageDaten[8];
int AnfrageLaenge;
bool AntwortErwartet;

void Annehmen(std::uint8_t Zeichen);

// One line of the view in its attribute, cut to the window's width.
void Zeile(std::uint8_t FarbAttribut, std::uint8_t MonoAttribut, std::string Text) {
    if (Text.size() > Zeilenbreite) Text = Text.substr(0, Zeilenbreite - 3) + "...";
    TextAttribut = Farbe ? FarbAttribut : MonoAttribut;
    TextSchreiben(Text);
    ZeileBeenden();
    TextAttribut = Normal;
}



void RauschenZeigen() {
    if (RauschAnzahl == 0) return;
    Zeile(0x08, 0x01, "Noise: " + HexFolge(Rauschen, RauschAnzahl, Zeilenbreite - 7));
    RauschAnzahl = 0;
}

void Rauscht(std::uint8_t Zeichen) {
    if (RauschAnzahl == ProtokollPlatz) RauschenZeigen();
    Rauschen[RauschAnzahl++] = Zeichen;
}

// What failed, and the bytes of the packet that were on the line (not a
// lost 0x55), as many as the row holds.
void Beschaedigt(const std::string& Was, int Bis) {
    const std::string Anfang = "Damaged: " + Was + ": ";
    const int Ab = KopfErgaenzt ? 1 : 0;
    Zeile(0x0C, 0x70, Anfang + HexFolge(ProtokollRahmen + Ab, Bis - Ab, Zeilenbreite - Anfang.size()));
}

void Neubeginn() {
    ProtokollIndex = 0;
    KopfErgaenzt = false;
    Erwartet = 0;
    IstAntwort = IstSetMessage = false;
}

std::string Opcode(std::uint8_t Op) { return "$" + HexZahl(Op, 2); }

void AnfrageZeigen(std::uint8_t Op, const std::uint8_t* Daten, int n) {
    const OpcodeEintrag* e = OpcodeSuchen(Op);
    // The same opcode byte again is a retransmission: the brick answers it
    // but does not carry it out again (Remote and Set message are exempt).
    const bool Wiederholt = AnfrageGesehen && Op == AnfrageOpcode && Op != Fernbedienung;
    std::string Text = "Request " + Opcode(Op) + " " + (e ? e->Name : "unknown");
    const std::string Worte = e ? AnfrageText(*e, Daten, n) : HexFolge(Daten, n, 40);
    if (Wiederholt) Text += " (repeated)";
    if (!Worte.empty()) Text += ": " + Worte;
    Zeile(0x0B, 0x0F, Text);
    AnfrageGesehen = true;
    AnfrageOpcode = Op;
    AnfrageLaenge = n < 8 ? n : 8;
    for (int i = 0; i < AnfrageLaenge; ++i) AnfrageDaten[i] = Daten[i];
    AntwortErwartet = AntwortLaenge(Op, Daten, n) >= 0;
}

void AntwortZeigen(std::uint8_t Op, const std::uint8_t* Daten, int n) {
    const OpcodeEintrag* e = OpcodeSuchen(AnfrageOpcode);
    const std::string Name = e ? e->Name : "to " + Opcode(AnfrageOpcode);
    const std::string Worte = e ? AntwortText(*e, AnfrageOpcode, Daten, n) : n ? HexFolge(Daten, n, 40) : "ok";
    Zeile(0x0E, 0x07, "Reply " + Opcode(Op) + " " + Name + ": " + Worte);
    AntwortErwartet = false;
}

// A packet of `Laenge` bytes whose pairs all held: checksum, then its line.
void PaketZeigen(int Laenge) {
    const std::uint8_t* p = ProtokollRahmen;
    std::uint8_t Daten[ProtokollPlatz / 2];
    const int n = (Laenge - Kuerzestes) / 2;
    std::uint8_t Summe = p[3];
    for (int k = 0; k < n; ++k) {
        Daten[k] = p[5 + 2 * k];
        Summe = static_cast<std::uint8_t>(Summe + Daten[k]);
    }
    const std::uint8_t Pruefsumme = p[Laenge - 2];
    if (Summe != Pruefsumme)
        Beschaedigt("checksum " + HexZahl(Pruefsumme, 2) + ", expected " + HexZahl(Summe, 2), Laenge);
    else if (IstAntwort)
        AntwortZeigen(p[3], Daten, n);
    else
        AnfrageZeigen(p[3], Daten, n);
}

// How long the packet is, once its opcode pair is in.
void LaengeFestlegen() {
    const std::uint8_t Op = ProtokollRahmen[3];
    if (AntwortErwartet && Op == static_cast<std::uint8_t>(~AnfrageOpcode)) {
        IstAntwort = true;
        Erwartet = Kuerzestes + 2 * AntwortLaenge(AnfrageOpcode, AnfrageDaten, AnfrageLaenge);
    } else if (const OpcodeEintrag* e = OpcodeSuchen(Op)) {
        Erwartet = Kuerzestes + 2 * e->Daten;
    }
    if (Erwartet > ProtokollPlatz) Erwartet = 0;  // too long to keep: the chain decides
}

// A transfer-data block's length is in its own data bytes 3 and 4.
void BlockLaenge() {
    const int Bytes = ProtokollRahmen[9] | ProtokollRahmen[11] << 8;
    Erwartet = Kuerzestes + 2 * (5 + Bytes);
    if (Erwartet > ProtokollPlatz) Erwartet = 0;
}

bool TransferDaten() {
    const std::uint8_t Op = ProtokollRahmen[3];
    return !IstAntwort && (Op == 0x45 || Op == 0x4D);
}

// The packet ends before its last two bytes, which are taken anew.
void VorPaarEnden(const std::string& Warum) {
    const std::uint8_t a = ProtokollRahmen[ProtokollIndex - 2], b = ProtokollRahmen[ProtokollIndex - 1];
    const int Laenge = ProtokollIndex - 2;
    if (Erwartet == 0 && Laenge >= Kuerzestes) PaketZeigen(Laenge);
    else Beschaedigt(Warum, Laenge);
    Neubeginn();
    Annehmen(a);
    Annehmen(b);
}

void PaarPruefen() {
    const int i = ProtokollIndex;
    const std::uint8_t a = ProtokollRahmen[i - 2], b = ProtokollRahmen[i - 1];
    if ((a ^ b) == 0xFF) return;
    const int Paar = (i - KopfLaenge) / 2;
    VorPaarEnden("pair " + std::to_string(Paar) + " (" + HexZahl(a, 2) + " " + HexZahl(b, 2) +
                 ") is no complement pair");
}

void KopfSchritt(std::uint8_t Zeichen) {
    switch (ProtokollIndex) {
        case 0:
            if (Zeichen == Kopf) {
                ProtokollRahmen[ProtokollIndex++] = Zeichen;
            } else if (Zeichen == 0xFF && !Einstellungen.NurMit55) {
                ProtokollRahmen[0] = Kopf;
                ProtokollRahmen[1] = 0xFF;
                ProtokollIndex = 2;
                KopfErgaenzt = true;
            } else {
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

void Annehmen(std::uint8_t Zeichen) {
    if (ProtokollIndex < KopfLaenge) {
        KopfSchritt(Zeichen);
        return;
    }
    ProtokollRahmen[ProtokollIndex++] = Zeichen;
    const int i = ProtokollIndex;
    if (i == 4 && Zeichen == SetMessage && !(AntwortErwartet && Zeichen == static_cast<std::uint8_t>(~AnfrageOpcode))) {
        IstSetMessage = true;  // tested as the set-message framing tests it
        Erwartet = 9;
    }
    if (IstSetMessage) {
        if (i == Erwartet) {
            SetMessageZeile(ProtokollRahmen);
            Neubeginn();
        }
        return;
    }
    if (i % 2 == 0) return;  // the first byte of a pair
    PaarPruefen();
    if (ProtokollIndex != i) return;  // the pair ended the packet
    if (i == 5) LaengeFestlegen();
    if (i == 13 && TransferDaten()) BlockLaenge();
    if (i == Erwartet || i == ProtokollPlatz - 1) {
        PaketZeigen(i);
        Neubeginn();
    }
}
}  // namespace

void ProtokollSchritt(std::uint8_t Zeichen) {
    ZeichenGekommen = true;
    Offen = true;
    Annehmen(Zeichen);
}

void ProtokollLeerlauf() {
    if (!Offen) return;
    // While bytes come turn after turn the clock is not read: the first quiet
    // turn after a byte takes the time the quiet starts.
    if (ZeichenGekommen) {
        ZeichenGekommen = StilleGemessen = false;
        return;
    }
    std::int32_t Jetzt = Hundertstel();
    if (!StilleGemessen) {
        LetztesZeichen = Jetzt;
        StilleGemessen = true;
    }
    if (Jetzt < LetztesZeichen) LetztesZeichen = 0;  // past midnight
    if (Jetzt - LetztesZeichen <= Pause()) return;
    Offen = false;
    if (ProtokollIndex > 0 && ProtokollIndex < KopfLaenge) {
        for (int k = KopfErgaenzt ? 1 : 0; k < ProtokollIndex; ++k) Rauscht(ProtokollRahmen[k]);
    } else if (ProtokollIndex > 0) {
        // A packet whose length comes from its chain ends with its last
        // whole pair; anything else is cut short.
        const int Ganz = ProtokollIndex % 2 ? ProtokollIndex : ProtokollIndex - 1;
        if (Erwartet == 0 && !IstSetMessage && Ganz >= Kuerzestes) {
            PaketZeigen(Ganz);
            if (Ganz < ProtokollIndex) Rauscht(ProtokollRahmen[Ganz]);
        } else {
            const std::string Soll = Erwartet ? " of " + std::to_string(Erwartet - (KopfErgaenzt ? 1 : 0)) : "";
            Beschaedigt("cut short after " + std::to_string(ProtokollIndex - (KopfErgaenzt ? 1 : 0)) + Soll +
                            " bytes",
                        ProtokollIndex);
        }
    }
    Neubeginn();
    RauschenZeigen();
}

void ProtokollZuruecksetzen() {
    Neubeginn();
    RauschAnzahl = 0;
    Offen = false;
    AnfrageGesehen = AntwortErwartet = false;
}
