#include "monitor/HexAnsicht.h"

#include "monitor/RcxGrundlagen.h"
#include "platform/Platform.h"
#include "ui/Konsole.h"

std::uint8_t HexSpalte;
bool ZeileOffen;
std::int32_t LetzteZeit;

namespace {
constexpr std::uint8_t UmbruchNach = 75;  // the 26th byte takes the count to 78
constexpr std::int32_t LeerlaufGrenze = 30;
std::int32_t LetzteAbfrage;  // the idle check's last clock reading
}  // namespace

void HexZeichen(std::uint8_t Zeichen) {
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

void HexLeerlauf() {
    if (!ZeileOffen) return;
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
