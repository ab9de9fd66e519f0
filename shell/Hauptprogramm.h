// Start-up, the main loop and shut-down.
//
// Principles of operation: `Hauptprogramm` brings the system up in a fixed
// order (console, defaults, title bar, UART gated off and programmed, old
// vector remembered, exit procedure installed, handler hooked, interrupt
// opened), then polls keyboard and receive queue until Alt-X, and takes the
// system down again with exit code 0. Every other way out (a window error,
// Ctrl-Break, a fatal error) runs `ExitProzedur` through the exit-procedure
// chain, which does the same clean-up: what the protocol view holds open is
// shown (the line ends with the program), and afterwards the interrupt vector
// holds again what it held before the start and the UART interrupt is gated
// off.
#pragma once

#include "platform/Platform.h"

extern platform::ExitRoutine VorigeExitProzedur;
extern bool Beenden;  // the quit flag, set by Alt-X

void Hauptprogramm();
// Start-up up to the open interrupt, and the shut-down after Alt-X (which ends
// the program with exit code 0): the two ends of Hauptprogramm.
void Hochfahren();
[[noreturn]] void Herunterfahren();
// One turn of the main loop: at most one key, one received byte, the idle
// line-break check.
void Hauptschleifendurchlauf();
void ExitProzedur();
