/*
 * Helpers for repairing a lost header byte, writing hex and reading two clocks, one of which
 * restarts at midnight.
 */
#include "monitor/RcxGrundlagen.h"

#include "platform/Platform.h"
#include "shell/Einstellungen.h"

bool KopfErgaenzen(std::uint8_t Zeichen, std::uint8_t* Rahmen) {
    if (Einstellungen.NurMit55 || Zeichen != 0xFF) return false;
    Rahmen[0] = RcxKopf;
    Rahmen[1] = 0xFF;
    return true;
}

std::string HexZahl(std::int32_t Wert, std::uint8_t Stellen) {
    char Ziffern[8];
    int Anzahl = 0;
    while (Wert > 0) {
        const int Rest = Wert % 16;
        // 48 is '0' and 55 is 'A' - 10, so 10 gives 65, 'A'.
        Ziffern[Anzahl++] = static_cast<char>(Rest < 10 ? 48 + Rest : 55 + Rest);
        Wert /= 16;
    }
    // Zero yields no digits, only this fill: "00" for two places.
    std::string Text(Stellen > Anzahl ? Stellen - Anzahl : 0, '0');
    while (Anzahl > 0) Text += Ziffern[--Anzahl];
    return Text;
}

std::int32_t Hundertstel() {
    const platform::TimeOfDay Zeit = platform::timeOfDay();
    // At most 8639999, one below `HundertstelAmTag`.
    return Zeit.hour * 360000 + Zeit.minute * 6000 + Zeit.second * 100 + Zeit.hundredth;
}

Moment Mikrosekunden() { return platform::steadyMicroseconds(); }
