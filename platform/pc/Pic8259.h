// Model of the PC's master 8259 programmable interrupt controller, as far as a
// DOS program drives it: the interrupt mask register at port 0x21, the
// non-specific end-of-interrupt command at port 0x20, and fully nested
// priority (line 0 highest). Requests are edge-triggered, as on a PC/AT: a
// rising input sets the request bit; an input that falls again before the CPU
// acknowledges withdraws it (the spurious-interrupt case is not modelled).
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

class Pic8259 {
public:
    // The mask a DOS PC typically has after boot: timer, keyboard, cascade and
    // floppy open; the serial lines 3 and 4, line 5 and line 7 masked.
    static constexpr std::uint8_t kBootMask = 0xB8;

    std::uint8_t read(std::uint16_t port) const;
    void write(std::uint16_t port, std::uint8_t value);

    // The level of input line `line` (0..7).
    void setLine(int line, bool level);

    // The line the CPU would be interrupted for now, if any.
    std::optional<int> pending() const;
    // The CPU takes the interrupt of `line`: request to in-service.
    void acknowledge(int line);

    std::uint8_t imr() const { return imr_; }
    std::uint8_t isr() const { return isr_; }
    std::uint8_t irr() const { return irr_; }

private:
    std::uint8_t imr_ = kBootMask;
    std::uint8_t irr_ = 0;     // request register
    std::uint8_t isr_ = 0;     // in-service register
    std::uint8_t levels_ = 0;  // current input levels, for edge detection
};

}  // namespace platform
