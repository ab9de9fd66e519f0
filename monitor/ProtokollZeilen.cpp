#include "monitor/ProtokollZeilen.h"

#include <algorithm>

#include "monitor/RcxGrundlagen.h"
#include "platform/Platform.h"
#include "shell/Einstellungen.h"
#include "ui/Konsole.h"

namespace {
constexpr std::uint8_t Einzug = 4;  // where a long line goes on in the next row
constexpr int RauschPlatz = 600;    // a run this long is shown and a new one begun
std::uint8_t Rauschen[RauschPlatz];
int RauschAnzahl;

struct Farben {
    std::uint8_t Farbe, Mono;
};
constexpr Farben Attribute[] = {
    {0x0B, 0x0F}, {0x0E, 0x07}, {0x0C, 0x70}, {0x08, 0x01}, {0x0F, 0x0F}, {0x07, 0x07},
};
}  // namespace

const BenanntesRauschen RauschNamen[BenanntesRauschenAnzahl] = {
    {"Keep-alive", {0xFF}, 1},
    {"Tower wake-up", {0x10, 0xFE, 0x10, 0xFE}, 4},
    {"Tower wake-up", {0xFF, 0x10, 0xFE, 0x10, 0xFE}, 5},
};

const char* RauschName(const std::uint8_t* Bytes, int Anzahl) {
    for (const BenanntesRauschen& Lauf : RauschNamen)
        if (Lauf.Anzahl == Anzahl && std::equal(Bytes, Bytes + Anzahl, Lauf.Bytes)) return Lauf.Name;
    return "Noise";
}

Zeilenbezug Gezeigt;

void PaketBezug(std::uint8_t Opcode, std::uint8_t Anfrage, const std::uint8_t* Daten, int Anzahl) {
    Gezeigt.Paket = true;
    Gezeigt.Opcode = Opcode;
    Gezeigt.Anfrage = Anfrage;
    Gezeigt.Daten = Daten;
    Gezeigt.Anzahl = Anzahl;
}

void ZeileAusgeben(Zeilenart Art, const std::string& Text) {
    Gezeigt.Art = Art;
    platform::protocolLine(Text);  // a record of the line keeps it whole beside the bytes it names
    Gezeigt = {};
}

void ProtokollZeile(Zeilenart Art, std::string Text) {
    const Farben& f = Attribute[static_cast<int>(Art)];
    TextAttribut = Farbe ? f.Farbe : f.Mono;
    ZeileAusgeben(Art, Text);
    // Too long for the row: it goes on in the next rows, indented, each
    // broken after a whole word (a whole hex byte) if one ends in the row's
    // second half. Plain output and the log get the line whole.
    std::size_t Ab = 0, Breite = Zeilenbreite;
    for (;;) {
        std::size_t Stueck = Text.size() - Ab;
        if (Stueck > Breite) {
            const std::size_t Wort = Text.rfind(' ', Ab + Breite - 1);
            Stueck = Wort != std::string::npos && Wort > Ab + Breite / 2 ? Wort + 1 - Ab : Breite;
        }
        TextSchreiben(std::string_view(Text).substr(Ab, Stueck));
        Ab += Stueck;
        if (Ab >= Text.size()) break;
        ZeileFortsetzen(Einzug);
        Breite = Zeilenbreite - Einzug;
    }
    ZeileBeenden();
    TextAttribut = Normal;
}

void Rauscht(std::uint8_t Zeichen) {
    if (RauschAnzahl == RauschPlatz) RauschenZeigen();
    Rauschen[RauschAnzahl++] = Zeichen;
}

void RauschenZeigen() {
    if (RauschAnzahl == 0) return;
    ProtokollZeile(Zeilenart::Rauschen, std::string(RauschName(Rauschen, RauschAnzahl)) + ": " +
                                            HexFolge(Rauschen, RauschAnzahl, Zeilenbreite - 7));
    RauschAnzahl = 0;
}

void RauschenVerwerfen() { RauschAnzahl = 0; }

bool RauschenGesammelt() { return RauschAnzahl > 0; }

std::string Mehrzahl(int Anzahl, const char* Eins, const char* Mehrere) {
    return std::to_string(Anzahl) + " " + (Anzahl == 1 ? Eins : Mehrere);
}

std::string HexFolge(const std::uint8_t* Bytes, int Anzahl, std::size_t Hoechstens) {
    // All of them if they fit; else as many as leave room for the count.
    const bool Alle = static_cast<std::size_t>(3 * Anzahl) <= Hoechstens + 1;
    const std::string Rest = Alle ? "" : " ... (" + std::to_string(Anzahl) + " bytes)";
    std::string Text;
    for (int i = 0; i < Anzahl; ++i) {
        if (!Alle && Text.size() + 3 + Rest.size() > Hoechstens) break;
        if (i) Text += ' ';
        Text += HexZahl(Bytes[i], 2);
    }
    return Text + Rest;
}
