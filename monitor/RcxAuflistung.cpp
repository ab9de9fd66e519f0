#include "monitor/RcxAuflistung.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "monitor/ProtokollZeilen.h"
#include "monitor/RcxGrundlagen.h"
#include "monitor/RcxOpcodes.h"

namespace {
// The bytes' column holds five bytes; the few longer instructions push their
// words to the right.
constexpr int Bytespalte = 14;

// `Breite`: the digits of the listing's highest address.
void Listenzeile(int Breite, int Adresse, const std::uint8_t* Bytes, int Anzahl, const std::string& Worte) {
    char Anfang[16];
    std::snprintf(Anfang, sizeof Anfang, "%*d ", Breite, Adresse);
    std::string Text = Anfang;
    for (int i = 0; i < Anzahl; ++i) Text += " " + HexZahl(Bytes[i], 2);
    // Five bytes take 15 characters and, with the address and its blank, end exactly at Breite +
    // 16. The maximum keeps the resize from cutting off the bytes of a longer instruction.
    Text.resize(std::max(Text.size(), static_cast<std::size_t>(Breite + 2 + Bytespalte)), ' ');
    Text += "  ";
    Text += Worte;
    ProtokollZeile(Zeilenart::Inhalt, Text);
}
}  // namespace

void ProgrammAuflisten(const std::uint8_t* Code, int Laenge) {
    const int Breite = std::max(3, static_cast<int>(std::to_string(Laenge - 1).size()));
    for (int a = 0; a < Laenge;) {
        // A byte the table does not know takes the protocol's length rule.
        const OpcodeEintrag* e = BefehlSuchen(Code[a]);
        const std::string Name = e ? e->Name : "unknown";
        const int n = 1 + (e ? Datenlaenge(*e) : Laengenregel(Code[a]));
        if (a + n > Laenge) {
            Listenzeile(Breite, a, Code + a, Laenge - a,
                        Name + ", cut short: " + std::to_string(Laenge - a) + " of " + std::to_string(n) + " bytes");
            return;
        }
        const std::string Worte = e ? BefehlText(*e, Code + a + 1, a + 1) : "";
        Listenzeile(Breite, a, Code + a, n, Worte.empty() ? Name : Name + ": " + Worte);
        a += n;
    }
}
