/*
 * Carries bytes between the UART and the two queues at interrupt time, and hooks or unhooks the
 * handler. A run alternates between draining the receiver and reading the identification until no
 * receive cause repeats, then serves the transmit side within a budget and acknowledges the PIC.
 */
#include "serial/SchnittstellenIsr.h"

#include "serial/RingPuffer.h"
#include "serial/SchnittstelleInit.h"
#include "serial/UartRegister.h"
#include "shell/Einstellungen.h"

std::uint8_t SendeAktiv;
platform::InterruptRoutine AlterVektor;

namespace {
constexpr std::uint8_t EndeDesInterrupts = 0x20;
constexpr std::uint8_t LSR_DatenBereit = 0x01, LSR_SenderLeer = 0x20;
constexpr std::uint8_t KeinInterrupt = 1, SenderLeer = 2, ModemStatus = 0, LeitungsStatus = 6;
constexpr std::uint8_t KeineKennung = 0xAA;  // no IIR read can give this

std::uint8_t VektorNummer() { return static_cast<std::uint8_t>(8 + Einstellungen.IrqNummer); }

void EmpfaengerLeeren() {
    while (platform::portIn(UartPort(LSR)) & LSR_DatenBereit) {
        const platform::Sender Von = platform::receivedFrom(Einstellungen.PortAdresse);
        // RBR is read even when the queue is full and drops the byte; otherwise data ready would
        // stay set and the loop would not end.
        PufferSchreiben(Empfangspuffer, platform::portIn(UartPort(RBR)), static_cast<std::uint8_t>(Von));
    }
}

// Reads the identification until it says "nothing" or "transmitter empty", or
// repeats itself; gives back whether it repeated (a receive cause, which
// draining the receiver removes).
bool KennungWiederholt(std::uint8_t& Kennung) {
    Kennung = KeineKennung;
    std::uint8_t Vorige;
    do {
        Vorige = Kennung;
        Kennung = platform::portIn(UartPort(IIR)) & 0x0F;
        if (Kennung == ModemStatus) platform::portIn(UartPort(MSR));
        if (Kennung == LeitungsStatus) platform::portIn(UartPort(LSR));
    } while (Kennung != KeinInterrupt && Kennung != SenderLeer && Kennung != Vorige);
    // A waiting byte reads 4 twice and gives true, so the handler drains again; a line status
    // cause reads 6, is cleared by the LSR read, then reads 1 and gives false.
    return Kennung == Vorige;
}
}  // namespace

void SchnittstellenIsr() {
    std::uint8_t Kennung;
    do {
        EmpfaengerLeeren();
    } while (KennungWiederholt(Kennung));

    std::uint8_t Budget;
    // Transmitter empty leaves room for a whole burst; after any other cause an empty transmitter
    // is trusted with one byte.
    if (Kennung == SenderLeer) Budget = SendeBlock;
    else Budget = (platform::portIn(UartPort(LSR)) & LSR_SenderLeer) ? 1 : 0;

    std::uint8_t Zeichen;
    while (Budget > 0 && PufferLesen(Sendepuffer, Zeichen)) {
        platform::portOut(UartPort(THR), Zeichen);
        --Budget;
    }
    if (PufferLeer(Sendepuffer) && SendeAktiv == 1) {
        // Clears only bit 1, the transmitter-empty enable: 0x03 becomes 0x01 and receive
        // interrupts go on.
        platform::portOut(UartPort(IER), static_cast<std::uint8_t>(platform::portIn(UartPort(IER)) & 0xFD));
        SendeAktiv = 0;
    }
    platform::portOut(PicBefehl, EndeDesInterrupts);
}

platform::Sender ZeichenHerkunft;

bool ZeichenHolen(std::uint8_t& Zeichen) {
    std::uint8_t Von;
    // On an empty queue ZeichenHerkunft keeps the side of the byte given before.
    if (!PufferLesen(Empfangspuffer, Zeichen, Von)) return false;
    ZeichenHerkunft = static_cast<platform::Sender>(Von);
    return true;
}

// The send path is laid out but transmits nothing: the monitor only listens.
bool ZeichenSenden(std::uint8_t /*Zeichen*/) { return false; }

// Must run before IsrVektorSetzen; afterwards the vector would name the handler itself.
void AlterVektorMerken() {
    if (Einstellungen.IrqNummer < 0) return;
    AlterVektor = platform::getVector(VektorNummer());
}

void IsrVektorSetzen() {
    if (Einstellungen.IrqNummer < 0) return;
    platform::setVector(VektorNummer(), SchnittstellenIsr);
}

void IsrEinhaengen() {
    AlterVektorMerken();
    IsrVektorSetzen();
}

// Uses the present IrqNummer, which must still be the one the handler was hooked with.
void IsrAushaengen() {
    if (Einstellungen.IrqNummer < 0) return;
    platform::setVector(VektorNummer(), AlterVektor);
}
