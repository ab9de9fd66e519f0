// The UART interrupt handler, taking received bytes, the send path and the
// hooking of the handler into the interrupt vector.
//
// Principles of operation: `SchnittstellenIsr` is the program's only second
// flow of control. Entered as the hardware handler of interrupt
// 8 + IrqNummer, it moves every byte the UART holds into `Empfangspuffer`,
// serves the transmit side from `Sendepuffer` (which nothing fills) and ends
// the interrupt at the master PIC, exactly once per run. The main flow takes
// bytes one at a time with `ZeichenHolen`, which also says in
// `ZeichenHerkunft` which side of a tapped line sent the byte (the handler
// asks the machine before it reads each byte and queues the answer with it). `IsrEinhaengen` remembers the old
// vector in `AlterVektor` and points the vector at the handler;
// `IsrAushaengen` puts `AlterVektor` back. With no interrupt line
// (IrqNummer < 0) both leave the vector table alone: 8 + IrqNummer would name
// no interrupt line's vector.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

extern std::uint8_t SendeAktiv;  // transmit interrupt armed; only ever cleared here
extern platform::InterruptRoutine AlterVektor;

void SchnittstellenIsr();
bool ZeichenHolen(std::uint8_t& Zeichen);
extern platform::Sender ZeichenHerkunft;  // of the byte ZeichenHolen gave last
bool ZeichenSenden(std::uint8_t Zeichen);

// The two halves of IsrEinhaengen, which start-up runs apart so that the exit
// procedure is installed between them.
void AlterVektorMerken();
void IsrVektorSetzen();
void IsrEinhaengen();
void IsrAushaengen();
