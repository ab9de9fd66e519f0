// What feeds the receive side of an emulated UART.
//
// Principles of operation: a line source holds the bytes that have come in on
// the line but that the UART has not taken yet. It has two audiences. The
// line pacer (LinePacer.h) peeks at the oldest byte and takes it once the
// UART has room and the byte's time has come, and passes on the line settings
// the system programs; so the emulation itself never loses a byte: what the
// UART cannot take yet stays with the source. Only the system's clearing of
// the receive FIFO drops bytes, as on a real line, and the source says how
// many it held. The host's poll loop (HostLink) reads what the host device
// has into the source, without blocking.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/LineSettings.h"

namespace platform {

struct RxByte {
    RxByte() = default;
    RxByte(std::uint8_t v, std::uint8_t e, std::int64_t t, LineSide s = LineSide::Unknown)
        : value(v), errors(e), side(s), time(t) {}
    std::uint8_t value = 0;
    std::uint8_t errors = 0;            // kParityError | kFramingError | kBreakInterrupt
    LineSide side = LineSide::Unknown;  // which side of a tapped line sent it
    std::int64_t time = 0;              // earliest moment (ns, machine clock) it is complete
};
// As small as a byte and its moment: a source may hold a million of them.
static_assert(sizeof(RxByte) == 16);

// What the line pacer asks.
class LineSource {
public:
    virtual ~LineSource() = default;

    // The oldest byte not yet taken, or null when none is there. A timed source
    // may show its next byte before that byte's time has come.
    virtual const RxByte* peek() = 0;
    virtual void pop() = 0;
    // Of a timed source whose bytes lie ahead on its line: after the byte
    // peek() shows, the moment the line falls quiet (the last byte of its
    // run of back-to-back frames is complete), as far as it can tell; kNever
    // where it cannot (more may follow).
    virtual std::int64_t quietFrom() const { return kNever; }

    // The UART's receive FIFO was cleared at `now`: what came in by then is
    // lost, as on a live line; gives how many bytes the source dropped.
    virtual std::size_t flushInput(std::int64_t /*now*/) { return 0; }
    // Whether the bytes wait for the program rather than come at moments of
    // their own (a replay of raw bytes, or a fast one): none is ever lost.
    virtual bool waits() const { return false; }
    // The system programmed a new line format or modem control state.
    virtual void setLine(const LineSettings&) {}
    // A byte the system (or a tool on a tap) sends on the line.
    virtual void transmit(std::uint8_t) {}
    // Whether every byte transmitted has left for the line (a tap changes
    // the line's settings only then).
    virtual bool drained() const { return true; }
    // Whether the line has given its last byte for good (a replay at its end).
    virtual bool finished() { return false; }
    // False for a source whose bytes the UART takes as fast as the program
    // shows them (a fast replay of raw bytes) rather than one character time
    // apart (a fast timed replay keeps its pace on a clock that jumps).
    // Asked whenever it matters: a replay of a pipe learns from its first
    // bytes whether they are a timed capture.
    virtual bool paced() const { return true; }
    // How many characters the UART may run ahead of the line's pace with
    // bytes that have come in already: a host delivers a device's bytes in
    // bursts, and what it bunched up is taken at once rather than spread out
    // behind the read (the pace still holds over any longer stretch).
    virtual int paceSlack() const { return 0; }
};

// The most a host source reads at one service, whatever the bytes are (data
// or a protocol's commands): then the main flow looks at the keys, the
// signals and the screen again before it reads more.
constexpr std::size_t kReadBudget = 64 * 1024;

// What the host's poll loop asks of a source that is connected to the host.
class HostLink {
public:
    virtual ~HostLink() = default;

    // Read what the host has, without blocking.
    virtual void service(std::int64_t now) = 0;
    // The host descriptor the source reads, or -1 when it has none (then it is
    // serviced on every look at the host).
    virtual int fd() const { return -1; }
    // A second descriptor it reads (a tap's tool side), or -1.
    virtual int secondFd() const { return -1; }
    // Whether it wants to read its descriptor now (not while it holds plenty).
    virtual bool wantsInput() const { return false; }
    // How many bytes it holds that the UART has not taken yet.
    virtual std::size_t held() const { return 0; }
    // The next moment the source wants to be serviced without input (retry of
    // a device that went away, the start of a replay), or kNever.
    virtual std::int64_t nextServiceDue() const { return kNever; }
    // The next moment bytes come in by themselves (the next stretch of a
    // timed capture), or kNever.
    virtual std::int64_t nextArrival() const { return kNever; }
    // Put the host device back as it was found. Safe to call more than once,
    // and from a signal handler (system calls alone).
    virtual void restore() {}
    // The program stops for a while (Ctrl-Z): put the device back as it was
    // found, and take it over again when the program goes on.
    virtual void suspend() {}
    virtual void resume() {}
    // False while the device or connection has gone away.
    virtual bool present() const { return true; }
};

// A source on the host: both sides in one.
class HostedSource : public LineSource, public HostLink {};

}  // namespace platform
