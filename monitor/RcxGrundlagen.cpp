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
        Ziffern[Anzahl++] = static_cast<char>(Rest < 10 ? 48 + Rest : 55 + Rest);
        Wert /= 16;
    }
    std::string Text(Stellen > Anzahl ? Stellen - Anzahl : 0, '0');
    while (Anzahl > 0) Text += Ziffern[--Anzahl];
    return Text;
}

std::int32_t Hundertstel() {
    const platform::TimeOfDay Zeit = platform::timeOfDay();
    return Zeit.hour * 360000 + Zeit.minute * 6000 + Zeit.second * 100 + Zeit.hundredth;
}

namespace {
constexpr std::uint16_t TickZahl = 0x6C;  // BIOS data area: timer ticks since midnight, a double word
constexpr std::uint16_t Zaehler0 = 0x40, Steuerung = 0x43;
constexpr std::uint8_t Rueckmeldung = 0xC2;  // read back status and count of counter 0
constexpr std::int64_t TaktHz = 1193182, Periode = 65536;

std::uint32_t Ticks() { return platform::biosWord(TickZahl) | std::uint32_t{platform::biosWord(TickZahl + 2)} << 16; }
}  // namespace

std::int32_t Millisekunden() {
    // The BIOS leaves counter 0 in mode 3: it counts down by two from 65536
    // twice a tick, its output high in the first half. A tick that passes
    // while the counter is read makes the reading start again.
    std::uint32_t Tick;
    std::uint8_t Status, Tief, Hoch;
    do {
        Tick = Ticks();
        platform::portOut(Steuerung, Rueckmeldung);
        Status = platform::portIn(Zaehler0);
        Tief = platform::portIn(Zaehler0);
        Hoch = platform::portIn(Zaehler0);
    } while (Tick != Ticks());
    const std::int64_t Stand = (Tief | Hoch << 8) ? (Tief | Hoch << 8) : Periode;
    const std::int64_t Takte = Tick * Periode + (Status & 0x80 ? 0 : Periode / 2) + (Periode - Stand) / 2;
    return static_cast<std::int32_t>(Takte * 1000 / TaktHz);
}
