/*
 * Forwards received bytes and idle checks to the shown view, but the end to the decoding view.
 */
#include "monitor/Verkehrsmonitor.h"

#include <cstdint>

#include "monitor/AnsichtTabelle.h"
#include "serial/SchnittstellenIsr.h"

void MessageAuswerten() {
    std::uint8_t Zeichen;
    if (ZeichenHolen(Zeichen)) GezeigteAnsicht().Zeichen(Zeichen);
}

void LeerlaufUmbruch() { GezeigteAnsicht().Leerlauf(); }

void MonitorEnde() { DekodierAnsicht->Ende(); }
