/*
 * Index arithmetic and memory ordering of the two byte queues. Each side loads its own index
 * relaxed and the other side's with acquire; the release store that ends a transfer hands the slot
 * over, so both arrays must be accessed before it.
 */
#include "serial/RingPuffer.h"

RingPuffer Empfangspuffer;
RingPuffer Sendepuffer;

namespace {
// After 255 comes 0: a Leseindex of 250 and a Schreibindex of 3 mean 9 bytes waiting.
std::uint16_t Weiter(std::uint16_t Index) { return Index == 255 ? 0 : static_cast<std::uint16_t>(Index + 1); }
}  // namespace

void PufferLeeren(RingPuffer& Puffer) {
    Puffer.Schreibindex.store(0, std::memory_order_relaxed);
    Puffer.Leseindex.store(0, std::memory_order_relaxed);
}

bool PufferSchreiben(RingPuffer& Puffer, std::uint8_t Zeichen, std::uint8_t Herkunft) {
    const std::uint16_t Index = Puffer.Schreibindex.load(std::memory_order_relaxed);
    const std::uint16_t Naechster = Weiter(Index);
    // With Leseindex 0 and Schreibindex 255 the next index is 0; storing it would make a full
    // queue look empty.
    if (Naechster == Puffer.Leseindex.load(std::memory_order_acquire)) return false;
    Puffer.Daten[Index] = Zeichen;
    Puffer.Herkunft[Index] = Herkunft;
    Puffer.Schreibindex.store(Naechster, std::memory_order_release);
    return true;
}

bool PufferLesen(RingPuffer& Puffer, std::uint8_t& Zeichen, std::uint8_t& Herkunft) {
    const std::uint16_t Index = Puffer.Leseindex.load(std::memory_order_relaxed);
    if (Index == Puffer.Schreibindex.load(std::memory_order_acquire)) return false;
    const std::uint16_t Naechster = Weiter(Index);
    Zeichen = Puffer.Daten[Index];
    Herkunft = Puffer.Herkunft[Index];
    Puffer.Leseindex.store(Naechster, std::memory_order_release);
    return true;
}

bool PufferLesen(RingPuffer& Puffer, std::uint8_t& Zeichen) {
    std::uint8_t Herkunft;
    return PufferLesen(Puffer, Zeichen, Herkunft);
}

bool PufferLeer(const RingPuffer& Puffer) {
    return Puffer.Leseindex.load(std::memory_order_relaxed) == Puffer.Schreibindex.load(std::memory_order_acquire);
}
