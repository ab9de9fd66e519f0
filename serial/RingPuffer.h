// Byte queues between the UART interrupt handler and the main flow.
//
// Principles of operation: a `RingPuffer` has 256 slots and holds at most 255
// bytes, so that "empty" (Leseindex = Schreibindex) and "full" (advancing
// Schreibindex would give Leseindex) can be told apart without a counter. It
// has one producer and one consumer and takes no lock: each side writes only
// its own index, touches the slot before it publishes its index, and reads the
// other side's index before the slot. A full queue drops the newest byte.
// Each slot also keeps where its byte came from (`Herkunft`, a
// platform::Sender), so that what the handler learnt of a byte stays with it.
#pragma once

#include <atomic>
#include <cstdint>

struct RingPuffer {
    std::atomic<std::uint16_t> Schreibindex;  // written by the producer only
    std::atomic<std::uint16_t> Leseindex;     // written by the consumer only
    std::uint8_t Daten[256];
    std::uint8_t Herkunft[256];
};

extern RingPuffer Empfangspuffer;  // producer SchnittstellenIsr, consumer ZeichenHolen
extern RingPuffer Sendepuffer;     // consumer SchnittstellenIsr; nothing fills it

// Both indices to 0; only while no handler can run.
void PufferLeeren(RingPuffer& Puffer);
// Producer side: false (and the byte dropped) when the queue is full.
bool PufferSchreiben(RingPuffer& Puffer, std::uint8_t Zeichen, std::uint8_t Herkunft = 0);
// Consumer side: false, `Zeichen` untouched, when the queue is empty.
bool PufferLesen(RingPuffer& Puffer, std::uint8_t& Zeichen);
bool PufferLesen(RingPuffer& Puffer, std::uint8_t& Zeichen, std::uint8_t& Herkunft);
bool PufferLeer(const RingPuffer& Puffer);
