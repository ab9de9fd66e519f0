#include "monitor/RcxLaden.h"

#include <cstdio>

#include "monitor/ProtokollZeilen.h"
#include "monitor/RcxAuflistung.h"
#include "monitor/RcxGrundlagen.h"
#include "monitor/RcxOpcodes.h"

namespace {
constexpr std::uint8_t StartTask = 0x25, StartUnterprogramm = 0x35, StartFirmware = 0x75, Protokollholen = 0xA4;
constexpr int Platz = 65535;          // the longest program a start can announce
constexpr int Abbildgrenze = 0x4C00;  // how much of a firmware image its checksum covers
constexpr int Helfergrenze = 256;     // a fast download's helper program: firmwares are tens of KB

enum class Ladeart : std::uint8_t { Keine, Task, Unterprogramm, Firmware };

struct Download {
    Ladeart Art;
    int Nummer;                          // of the task or subroutine
    int Angesagt;                        // the bytes its start announced (a program)
    int Pruefsumme;                      // the image checksum its start announced (firmware)
    int Bytes;                           // collected so far
    int Bloecke;                         // each index once
    int Wiederholungen;                  // blocks sent again
    int Index;                           // of the last block taken; -1: none yet
    int Anfang;                          // where the last block's bytes begin
    bool IndexFalsch;                    // the last block's own checksum was wrong
    bool Letzter;                        // the last block (index 0) is in
    bool Bestaetigt;                     // ... and answered ok
    int Luecke;                          // where the first missing block would have begun; -1: none
    int Fehlend, Durcheinander, Falsch;  // blocks missing, out of order, with a wrong checksum
};
Download Laden;      // the download under way (Art Keine: none)
Download Angefragt;  // a start that waits for its reply (Art Keine: none)
std::uint8_t Puffer[Platz];
int Zuletzt = -1;  // the bytes of the firmware download that ended last; -1: another request since
bool Helfer;       // Unlock firmware came for a helper program

std::string Name(const Download& d, bool Gross) {
    switch (d.Art) {
        case Ladeart::Task: return (Gross ? "Task " : "task ") + Zahl(d.Nummer);
        case Ladeart::Unterprogramm: return (Gross ? "Subroutine " : "subroutine ") + Zahl(d.Nummer);
        default: return Gross ? "Firmware" : "firmware";
    }
}

std::string Umfang(const Download& d) {
    std::string Text = Mehrzahl(d.Bytes, "byte", "bytes") + " in " + Mehrzahl(d.Bloecke, "block", "blocks");
    if (d.Wiederholungen) Text += ", " + Mehrzahl(d.Wiederholungen, "retry", "retries");
    return Text;
}

// The download ends: its summary and what was wrong with it, and a
// program's listing. `Freigeschaltet`: Unlock firmware ended it, which is a
// firmware download's end too.
void Abschliessen(bool Freigeschaltet) {
    if (Laden.Art == Ladeart::Keine) return;
    const Download d = Laden;
    Laden.Art = Ladeart::Keine;
    const bool Firmware = d.Art == Ladeart::Firmware;
    Zuletzt = Firmware ? d.Bytes : -1;
    std::string Text = Name(d, true) + ": " + Umfang(d), Maengel;
    const auto Mangel = [&](const std::string& Was) { Maengel += (Maengel.empty() ? "" : "; ") + Was; };
    if (!Firmware && d.Bytes != d.Angesagt) Mangel(Mehrzahl(d.Angesagt, "byte", "bytes") + " announced");
    if (!d.Letzter && !Freigeschaltet) Mangel("no last block");
    if (d.Fehlend) Mangel(Mehrzahl(d.Fehlend, "block", "blocks") + " missing");
    if (d.Durcheinander) Mangel(Mehrzahl(d.Durcheinander, "block", "blocks") + " out of order");
    if (d.Falsch) Mangel(Mehrzahl(d.Falsch, "block", "blocks") + " with a wrong checksum");
    if (Firmware) {
        int Summe = 0;
        for (int i = 0; i < d.Bytes && i < Abbildgrenze; ++i) Summe += Puffer[i];
        Summe &= 0xFFFF;
        if (Summe == d.Pruefsumme) Text += "; image checksum " + HexZahl(Summe, 4) + " matches";
        else Mangel("image checksum " + HexZahl(d.Pruefsumme, 4) + ", expected " + HexZahl(Summe, 4));
    }
    ProtokollZeile(Zeilenart::Zusammenfassung, Text);
    if (!Maengel.empty()) ProtokollZeile(Zeilenart::Beschaedigt, "Damaged: " + Name(d, false) + ": " + Maengel);
    // The code as far as it is whole: up to a missing block.
    if (!Firmware) ProgrammAuflisten(Puffer, d.Luecke >= 0 ? d.Luecke : d.Bytes < Platz ? d.Bytes : Platz);
}

// A block of the download under way: index, length, data, its checksum.
std::string BlockNehmen(const std::uint8_t* d, int n) {
    const int Index = RcxKurz(d), Anzahl = n - 5;
    std::string Notiz;
    const auto Anmerken = [&](const std::string& Was) { Notiz += (Notiz.empty() ? "" : "; ") + Was; };
    if (Laden.Index >= 0 && Index == Laden.Index) {
        // Sent again: it takes the place of the one before.
        ++Laden.Wiederholungen;
        Laden.Bytes = Laden.Anfang;
        if (Laden.IndexFalsch) --Laden.Falsch;
    } else if (Laden.Letzter || (Index != 0 && Index <= Laden.Index)) {
        ++Laden.Durcheinander;
        return "block " + Zahl(Index) + " out of order";
    } else {
        const int Naechster = Laden.Index < 0 ? 1 : Laden.Index + 1;
        if (Index > Naechster) {
            Laden.Fehlend += Index - Naechster;
            if (Laden.Luecke < 0) Laden.Luecke = Laden.Bytes;
            Anmerken(Index == Naechster + 1 ? "block " + Zahl(Naechster) + " missing"
                                            : "blocks " + Zahl(Naechster) + " to " + Zahl(Index - 1) + " missing");
        }
        ++Laden.Bloecke;
        Laden.Anfang = Laden.Bytes;
        Laden.Index = Index;
    }
    Laden.Letzter = Index == 0;
    std::uint8_t Summe = 0;
    for (int i = 0; i < Anzahl; ++i) {
        if (Laden.Bytes + i < Platz) Puffer[Laden.Bytes + i] = d[4 + i];
        Summe = static_cast<std::uint8_t>(Summe + d[4 + i]);
    }
    Laden.Bytes += Anzahl;
    Laden.IndexFalsch = Summe != d[4 + Anzahl];
    if (Laden.IndexFalsch) {
        ++Laden.Falsch;
        Anmerken("block " + Zahl(Index) + " checksum " + HexZahl(d[4 + Anzahl], 2) + ", expected " + HexZahl(Summe, 2));
    }
    return Notiz;
}
}  // namespace

std::string LadenAnfrage(std::uint8_t Opcode, const std::uint8_t* Daten, int Laenge) {
    const std::uint8_t b = Grundopcode(Opcode);
    if (Laden.Art != Ladeart::Keine && b != Blockopcode) Abschliessen(b == Freischaltopcode);
    Helfer = b == Freischaltopcode && Zuletzt >= 0 && Zuletzt <= Helfergrenze;
    if (b != Freischaltopcode) Zuletzt = -1;
    Angefragt = {};
    if ((b == StartTask || b == StartUnterprogramm) && Laenge >= 5) {
        Angefragt.Art = b == StartTask ? Ladeart::Task : Ladeart::Unterprogramm;
        Angefragt.Nummer = RcxKurz(Daten + 1);
        Angefragt.Angesagt = RcxKurz(Daten + 3);
    } else if (b == StartFirmware && Laenge >= 5) {
        Angefragt.Art = Ladeart::Firmware;
        Angefragt.Pruefsumme = RcxKurz(Daten + 2);
    } else if (b == Blockopcode && Laden.Art != Ladeart::Keine && Laenge >= 5) {
        return BlockNehmen(Daten, Laenge);
    }
    return "";
}

std::string LadenAntwort(std::uint8_t AnfrageOpcode, const std::uint8_t* Daten, int Laenge) {
    const std::uint8_t b = Grundopcode(AnfrageOpcode);
    const bool Ok = Laenge >= 1 && Daten[0] == 0;
    if (Angefragt.Art != Ladeart::Keine && b != Blockopcode) {
        // The start's reply: status 0 opens the download.
        if (Ok) {
            Laden = Angefragt;
            Laden.Index = Laden.Luecke = -1;
        }
        Angefragt.Art = Ladeart::Keine;
        return "";
    }
    if (b != Blockopcode || Laden.Art == Ladeart::Keine) return "";
    if (Laden.Letzter && Ok) Laden.Bestaetigt = true;
    return Laden.Art == Ladeart::Firmware ? "; firmware " + Umfang(Laden) : "";
}

void LadenNachAntwort(std::uint8_t AnfrageOpcode, const std::uint8_t* Anfrage, int AnfrageLaenge,
                      const std::uint8_t* Daten, int Laenge) {
    if (Laden.Art != Ladeart::Keine && Laden.Bestaetigt) Abschliessen(false);
    if (Grundopcode(AnfrageOpcode) != Protokollholen || AnfrageLaenge < 2) return;
    // Each entry: its type byte, then its value, a short.
    for (int i = 0; i + 3 <= Laenge; i += 3) {
        const int Index = RcxKurz(Anfrage) + i / 3, Wert = static_cast<std::int16_t>(RcxKurz(Daten + i + 1));
        char Anfang[16];
        std::snprintf(Anfang, sizeof Anfang, "%4d  ", Index);
        // Entry 0 counts the entries in use, itself included.
        ProtokollZeile(Zeilenart::Inhalt, Anfang + (Index == 0 ? "header: " + Mehrzahl(Wert - 1, "point", "points")
                                                               : Protokolleintrag(Daten[i], Wert)));
    }
}

void LadenEnde() { Abschliessen(false); }

bool HelferGeladen() { return Helfer; }

void LadenZuruecksetzen() {
    Laden.Art = Angefragt.Art = Ladeart::Keine;
    Zuletzt = -1;
    Helfer = false;
}
