// What feeds the receive side of an emulated UART.
//
// Principles of operation: a line source holds the bytes that have come in on
// the line but that the UART has not taken yet. The UART peeks at the oldest
// one, takes it only when its FIFO has room and the byte's time has come, and
// tells the source the line settings whenever the system programs divisor,
// line control or modem control. So the emulation itself never loses a byte:
// what the UART cannot take yet stays with the source.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Line-status error bits carried with a received byte (LSR bit positions).
constexpr std::uint8_t kParityError = 0x04;
constexpr std::uint8_t kFramingError = 0x08;
constexpr std::uint8_t kBreakInterrupt = 0x10;

enum class Parity : std::uint8_t { None, Even, Odd, Mark, Space };

struct LineSettings {
    std::uint32_t baud = 0;   // bits per second (115200 / divisor, rounded)
    int dataBits = 8;         // 5..8
    Parity parity = Parity::None;
    int stopBits = 1;         // 1 or 2
    bool dtr = false;
    bool rts = false;
    bool operator==(const LineSettings&) const = default;
};

struct RxByte {
    std::uint8_t value = 0;
    std::uint8_t errors = 0;  // kParityError | kFramingError | kBreakInterrupt
    std::int64_t time = 0;    // earliest moment (ns, machine clock) it is complete
};

constexpr std::int64_t kNever = INT64_MAX;

class LineSource {
public:
    virtual ~LineSource() = default;

    // The oldest byte not yet taken, or null when none is there. A timed source
    // may show its next byte before that byte's time has come.
    virtual const RxByte* peek() = 0;
    virtual void pop() = 0;

    // The UART's receive FIFO was cleared: drop what the host holds already.
    virtual void flushInput() {}
    // The system programmed a new line format or modem control state.
    virtual void setLine(const LineSettings&) {}
    // A byte the system wrote to the transmit holding register.
    virtual void transmit(std::uint8_t) {}

    // Host side: read what the host has, without blocking.
    virtual void service(std::int64_t /*now*/) {}
    // The host descriptor the source reads, or -1 when it has none (then it is
    // serviced on every look at the host).
    virtual int fd() const { return -1; }
    // Whether it wants to read its descriptor now (not while it holds plenty).
    virtual bool wantsInput() const { return false; }
    // The next moment the source wants to be serviced without input (retry of
    // a device that went away, the next byte of a timed source), or kNever.
    virtual std::int64_t nextServiceDue() const { return kNever; }
    // Whether the line has given its last byte for good (a replay at its end).
    virtual bool finished() { return false; }
    // False for a source whose bytes the UART takes as fast as the program
    // shows them (a fast replay) rather than one character time apart.
    virtual bool paced() const { return true; }
    // How many characters the UART may run ahead of the line's pace with
    // bytes that have come in already: a host delivers a device's bytes in
    // bursts, and what it bunched up is taken at once rather than spread out
    // behind the read (the pace still holds over any longer stretch).
    virtual int paceSlack() const { return 0; }
    // Put the host device back as it was found. Safe to call more than once.
    virtual void restore() {}
};

}  // namespace platform
