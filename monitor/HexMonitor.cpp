#include "monitor/HexMonitor.h"

#include "monitor/RcxDekoder.h"
#include "monitor/RcxGrundlagen.h"
#include "monitor/RcxProtokoll.h"
#include "platform/Platform.h"
#include "serial/SchnittstellenIsr.h"
#include "shell/Einstellungen.h"
#include "ui/Konsole.h"

std::uint8_t HexSpalte;
bool ZeileOffen;
std::int32_t LetzteZeit;

namespace {
constexpr std::uint8_t UmbruchNach = 75;  // the 26th byte takes the count to 78
constexpr std::int32_t LeerlaufGrenze = 30;
std::int32_t LetzteAbfrage;  // the idle check's last clock reading
}  // namespace

void MessageAuswerten() {
    std::uint8_t Zeichen;
    if (!ZeichenHolen(Zeichen)) return;
    if (Einstellungen.Dekodieren) {
        if (ProtokollAnsicht) ProtokollSchritt(Zeichen);
        else RahmenSchritt(Zeichen);
        return;
    }
    TextSchreiben(HexZahl(Zeichen, 2));
    TextSchreiben(" ");
    HexSpalte += 3;
    if (HexSpalte > UmbruchNach) {
        ZeileBeenden();
        HexSpalte = 0;
    }
    LetzteZeit = Hundertstel();
    ZeileOffen = true;
}

void LeerlaufUmbruch() {
    if (ProtokollAnsicht && Einstellungen.Dekodieren) {
        ProtokollLeerlauf();  // the protocol view's own pause rule
        return;
    }
    if (!ZeileOffen || Einstellungen.Dekodieren) return;
    LetzteAbfrage = Hundertstel();
    if (LetzteAbfrage < LetzteZeit) LetzteZeit = 0;  // past midnight
    if (LetzteAbfrage - LetzteZeit > LeerlaufGrenze) {
        ZeileBeenden();
        ZeileOffen = false;
        // Till the next byte opens a line the clock changes nothing here.
        platform::clockMattersFrom(HundertstelAmTag);
        return;
    }
    // Till then the clock changes nothing here.
    platform::clockMattersFrom(LetzteZeit + LeerlaufGrenze + 1);
}
