// The registers of the chips the serial driver programs: the UART's, as
// offsets from the chosen port's base address, and the master PIC's ports.
#pragma once

#include <cstdint>

#include "shell/Einstellungen.h"

constexpr std::uint16_t RBR = 0, THR = 0, DLL = 0, DLM = 1, IER = 1, IIR = 2, FCR = 2, LCR = 3, MCR = 4, LSR = 5,
                        MSR = 6;
constexpr std::uint16_t PicBefehl = 0x20, PicMaske = 0x21;

// The I/O port of UART register `Versatz` of the chosen port.
inline std::uint16_t UartPort(std::uint16_t Versatz) {
    return static_cast<std::uint16_t>(Einstellungen.PortAdresse + Versatz);
}
