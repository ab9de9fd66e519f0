// UART set-up and interrupt gating.
//
// Principles of operation: `SchnittstelleInit` programs the UART at
// `PortAdresse` from `Einstellungen` (divisor, line format, FIFOs, modem
// control, interrupt enable) and detects the transmit FIFO depth in
// `SendeBlock`. `InterruptAus` and `InterruptEin` close and open the UART's
// interrupt at its two gates: MCR OUT2 and the line's mask bit in the master
// 8259. The UART gate is closed first and opened last, and every caller gates
// the interrupt off before reprogramming, so the handler never runs while DLAB
// is set. `LeitungSetzen` changes only the rate and format (divisor and line
// control) of a running line, gated the same way: the FIFOs keep what they
// hold, and nothing the line brought meanwhile is dropped. With no port (`PortAdresse` 0) all three leave the machine
// alone: the offsets would address the DMA controller, not a UART.
#pragma once

#include <cstdint>

extern std::uint8_t SendeBlock;  // bytes per transmit burst: 1, 16 or 64
// The receive FIFO interrupts at every byte (trigger level 1) instead of at
// eight: each byte is taken the moment it is whole, which the protocol view
// times replies by. Read by `SchnittstelleInit`.
extern bool JedesZeichenMelden;

// A line's rate and character format; Paritaet as in `Einstellungen`.
struct Leitungsform {
    std::int32_t Baudrate;
    std::int8_t Datenbits;
    std::uint8_t Paritaet;
    std::int8_t Stopbits;
};

void SchnittstelleInit();
void LeitungSetzen(const Leitungsform& Form);
// The line the setup chose.
Leitungsform SetupLeitung();
void InterruptAus();
void InterruptEin();
