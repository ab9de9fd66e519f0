// Programme-wide settings and their defaults.
//
// Principles of operation: `Einstellungen` holds the serial line parameters and
// the two decoding options; `BaudTabelle`, `ComTabelle` and the adapter flags
// `Monochrom` and `Farbe` complete the picture. `Voreinstellungen` fills all of
// them once at start, from fixed defaults and the BIOS data area, and puts the
// serial driver and the traffic monitor into their initial state. Nothing is
// ever stored: every start begins from these defaults, and only the setup
// dialog changes them for the rest of the run.
#pragma once

#include <cstdint>

struct EinstellungenTyp {
    std::uint8_t ComNummer;        // 1..4; 0 = no port found
    std::uint16_t PortAdresse;     // UART base address; 0 = none
    std::int16_t IrqNummer;        // interrupt line at the 8259; -1 = none
    std::int32_t Baudrate;         // always BaudTabelle[BaudIndex]
    std::uint8_t BaudIndex;        // 1..33, 1 = fastest
    std::int8_t Datenbits;         // 5..8
    std::uint8_t Paritaet;         // 0 N, 1 E, 2 O, 3 L (mark), 4 H (space)
    std::int8_t Stopbits;          // 1 or 2
    std::uint8_t RueckschrittDel;  // Backspace goes to the send path as 127
    std::uint8_t Dekodieren;       // decode RCX messages instead of hex
    std::uint8_t NurMit55;         // strict framing: a frame starts with 0x55 only
};

extern EinstellungenTyp Einstellungen;

constexpr int BaudAnzahl = 33;
// Indexed 1..33 in descending order; entry 0 is unused. Every rate divides
// 115200, so the UART divisor is always exact.
extern const std::int32_t BaudTabelle[BaudAnzahl + 1];
// Indexed 1..4: the COM port base addresses as the BIOS listed them at start.
extern std::uint16_t ComTabelle[5];

extern bool Monochrom;
extern bool Farbe;

std::int16_t IrqZuAdresse(std::uint16_t Adresse);
void Voreinstellungen();
// Takes over the settings given on the command line, right after the defaults.
void StartwerteUebernehmen();
