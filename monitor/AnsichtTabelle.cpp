/*
 * Keeps the views in a fixed table and tells callers which row is in use. The chosen decoding row
 * is held as a pointer into the table, and the setting is read on each call, so a switch shows at
 * the next one. Numbers and names for the command line follow row order.
 */
#include "monitor/AnsichtTabelle.h"

#include "monitor/HexAnsicht.h"
#include "monitor/LnpProtokoll.h"
#include "monitor/RcxDekoder.h"
#include "monitor/RcxProtokoll.h"
#include "shell/Einstellungen.h"

namespace {
void Nichts() {}
}  // namespace

const Ansicht AnsichtTabelle[AnsichtAnzahl] = {
    {"hex", nullptr, Nichts, HexZeichen, HexLeerlauf, Nichts},
    {"set-messages", nullptr, Nichts, RahmenSchritt, Nichts, Nichts},
    {"protocol", "brickos", BrickosRahmenWaehlen, ProtokollSchritt, ProtokollLeerlauf, ProtokollEnde},
    {"protocol-lejos", "lejos", LejosRahmenWaehlen, ProtokollSchritt, ProtokollLeerlauf, ProtokollEnde},
};
// Bound by index, so these rows must stay first and second.
const Ansicht& HexAnsicht = AnsichtTabelle[0];
const Ansicht& SetMessageAnsicht = AnsichtTabelle[1];
const Ansicht* DekodierAnsicht = &SetMessageAnsicht;

void AnsichtWaehlen(const Ansicht& Zeile) {
    DekodierAnsicht = &Zeile;
    Zeile.Waehlen();
}

const Ansicht& GezeigteAnsicht() { return Einstellungen.Dekodieren ? *DekodierAnsicht : HexAnsicht; }

std::vector<std::string_view> Protokollwahlen() {
    std::vector<std::string_view> Namen;
    for (const Ansicht& Zeile : AnsichtTabelle)
        if (Zeile.Protokollwahl) Namen.emplace_back(Zeile.Protokollwahl);
    return Namen;
}

const Ansicht* Protokollrahmen(int Nummer) {
    for (const Ansicht& Zeile : AnsichtTabelle)
        if (Zeile.Protokollwahl && --Nummer == 0) return &Zeile;
    return nullptr;
}
