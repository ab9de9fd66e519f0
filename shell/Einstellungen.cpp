/*
 * Holds the settings and fills them in two passes. Voreinstellungen lists the BIOS's ports and
 * sets the defaults; StartwerteUebernehmen then lays the start settings over them and needs the
 * port list of the first pass. SchnittstelleInit programs the UART from the result.
 */
#include "shell/Einstellungen.h"

#include "monitor/AnsichtTabelle.h"
#include "monitor/HexAnsicht.h"
#include "monitor/LnpProtokoll.h"
#include "monitor/RcxDekoder.h"
#include "monitor/RcxProtokoll.h"
#include "platform/Platform.h"
#include "serial/RingPuffer.h"
#include "serial/SchnittstelleInit.h"
#include "serial/SchnittstellenIsr.h"

EinstellungenTyp Einstellungen;

// Entry 0 is a filler, so that BaudIndex counts from 1. Every rate divides 115200 without
// remainder, which keeps the divisor exact: 12800 gives 9, 75 gives 1536.
const std::int32_t BaudTabelle[BaudAnzahl + 1] = {
    0,                                                                     //
    115200, 57600, 38400, 28800, 23040, 19200, 14400, 12800, 11520, 9600,  // 1..10
    7200,   6400,  5760,  4800,  3840,  3600,  3200,  2880,  2400,  1920,  // 11..20
    1800,   1600,  1440,  1280,  1200,  800,   600,   400,   300,   200,   // 21..30
    150,    100,   75,                                                     // 31..33
};

std::uint16_t ComTabelle[5];
bool Monochrom;
bool Farbe;

namespace {
constexpr std::uint16_t BiosVideoPort = 0x63;
constexpr std::uint16_t MonochromCrtc = 0x3B4;
constexpr std::uint8_t StartBaudIndex = 19;  // 2400 bit/s
}  // namespace

// An unknown address, 0 for "no port" included, gives -1, on which the driver leaves the PIC mask
// and the vector table alone.
std::int16_t IrqZuAdresse(std::uint16_t Adresse) {
    switch (Adresse) {
        case 0x3F8:
        case 0x3E8: return 4;
        case 0x2F8:
        case 0x2E8: return 3;
        default: return -1;
    }
}

void Voreinstellungen() {
    Einstellungen.ComNummer = 0;
    Einstellungen.PortAdresse = 0;
    for (std::uint8_t i = 1; i <= 4; ++i) {
        // The BIOS data area starts with the serial ports' addresses, one word each: port 3 is at
        // offset 4. The first that is not 0 becomes the default.
        const std::uint16_t Adresse = platform::biosWord(static_cast<std::uint16_t>(2 * (i - 1)));
        ComTabelle[i] = Adresse;
        if (Adresse != 0 && Einstellungen.ComNummer == 0) {
            Einstellungen.ComNummer = i;
            Einstellungen.PortAdresse = Adresse;
        }
    }
    Einstellungen.IrqNummer = IrqZuAdresse(Einstellungen.PortAdresse);
    Einstellungen.BaudIndex = StartBaudIndex;
    Einstellungen.Baudrate = BaudTabelle[StartBaudIndex];
    Einstellungen.Datenbits = 8;
    // Odd parity: with 8 data bits and 1 stop bit the line control byte becomes 0x0B.
    Einstellungen.Paritaet = 2;
    Einstellungen.Stopbits = 1;
    Einstellungen.RueckschrittDel = 0;

    SendeBlock = 1;
    // Resets both sides' indices, so the defaults may be set only while the handler cannot run.
    PufferLeeren(Empfangspuffer);
    PufferLeeren(Sendepuffer);
    SendeAktiv = 0;

    // The BIOS keeps the CRT controller's port here; whatever is not 0x3B4 counts as colour.
    Monochrom = platform::biosWord(BiosVideoPort) == MonochromCrtc;
    Farbe = !Monochrom;

    Einstellungen.Dekodieren = 1;
    Einstellungen.NurMit55 = 0;
    HexSpalte = 0;
    ZeileOffen = false;
    LetzteZeit = 0;
    RahmenIndex = 0;
    JedesZeichenMelden = false;
    LejosRahmen = false;
    DekodierAnsicht = &SetMessageAnsicht;
    ProtokollZuruecksetzen();
}

void StartwerteUebernehmen() {
    const platform::StartSettings& Start = platform::startSettings();
    // A negative value means "not given", since 0 is a choice of its own here; for dataBits and
    // stopBits 0 can mark that.
    if (Start.decode >= 0) Einstellungen.Dekodieren = static_cast<std::uint8_t>(Start.decode);
    if (Start.strict >= 0) Einstellungen.NurMit55 = static_cast<std::uint8_t>(Start.strict);
    if (const Ansicht* Rahmen = Protokollrahmen(Start.protocol)) AnsichtWaehlen(*Rahmen);
    // 9600 sets index 10; a rate outside the table leaves the default of 2400. Starting at 1 keeps
    // a rate of 0 from matching the filler.
    for (std::uint8_t i = 1; i <= BaudAnzahl; ++i)
        if (Start.baud == BaudTabelle[i]) {
            Einstellungen.BaudIndex = i;
            Einstellungen.Baudrate = BaudTabelle[i];
        }
    if (Start.dataBits) Einstellungen.Datenbits = static_cast<std::int8_t>(Start.dataBits);
    if (Start.parity >= 0) Einstellungen.Paritaet = static_cast<std::uint8_t>(Start.parity);
    if (Start.stopBits) Einstellungen.Stopbits = static_cast<std::int8_t>(Start.stopBits);
    // The port as the setup chooses it: its address from the BIOS's list,
    // its own interrupt line unless one is given.
    if (Start.port >= 1 && Start.port <= 4 && ComTabelle[Start.port] != 0) {
        Einstellungen.ComNummer = static_cast<std::uint8_t>(Start.port);
        Einstellungen.PortAdresse = ComTabelle[Start.port];
        Einstellungen.IrqNummer = IrqZuAdresse(Einstellungen.PortAdresse);
    }
    // Comes last because choosing a port sets its usual line: 0x2F8 gives 3, which a given 5 then
    // replaces.
    if (Start.irq >= 0) Einstellungen.IrqNummer = static_cast<std::int16_t>(Start.irq);
}
