// The world behind the machine: what the emulated PC needs of the host it
// runs on (clock, terminal, waiting, the end), and a descriptor to wait on.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/pc/Frame.h"
#include "platform/pc/TimerTick.h"

namespace platform {

// A descriptor to wait on, and whether the last look found it readable.
struct Waitable {
    int fd;
    bool ready = false;
};

// The world behind the machine: clock, terminal, waiting and the end.
class Host {
public:
    virtual ~Host() = default;
    virtual std::int64_t nowNs() = 0;  // monotonic
    // The same, read afresh (nowNs may give a reading a few calls old).
    virtual std::int64_t clockNs() { return nowNs(); }
    // The local time of day now, in nanoseconds since midnight.
    virtual std::int64_t localTimeNs() = 0;
    // The same in hundredths (for the host's own time stamps).
    TimeOfDay timeOfDay() { return timeOfDayAt(localTimeNs()); }
    // A reading for durations: it never goes back and never wraps (the
    // monotonic clock; while a capture is replayed, the capture's own time).
    virtual std::int64_t steadyNs() { return nowNs(); }
    // What happened since the last look, without blocking: the keys the
    // terminal has, into the key queue (the terminal is read only when the
    // last look or wait found input), a Ctrl-Break (Ctrl-C, SIGINT), and the
    // host's own events (a stop and a continue, a new terminal size). The
    // keys come a bounded number at a time: gives whether the terminal may
    // hold more.
    virtual bool takeEvents(std::deque<std::uint8_t>& keys, bool& breakRequested) = 0;
    // Show the frame (the screen, the cursor, each port's facts): the first
    // change after a quiet frame at once, steady change at most 30 frames a
    // second, unless `force`. Gives the moment a frame that had to wait for
    // the limit is due, or kNever.
    virtual std::int64_t present(const Frame& frame, bool force) = 0;
    // The earliest moment the next frame may go out (a host that draws no
    // frames: any moment).
    virtual std::int64_t frameSlot() { return kLongAgo; }
    // Which of `fds` (and the terminal) have input now, without waiting.
    virtual void look(std::vector<Waitable>& fds) = 0;
    // Sleep until input on one of `fds` or the terminal, or until `until`
    // (kNever: no time-out); marks what became readable.
    virtual void wait(std::int64_t until, std::vector<Waitable>& fds) = 0;
    // Whether the host wants the program to end (a terminating signal came,
    // the output failed): the exit code to end with, or 0.
    virtual int pendingEnd() { return 0; }
    // The program begins its end work (the exit chain, then end()).
    virtual void ending(int /*exitCode*/) {}
    // The host's own end work after the exit chain; does not return.
    [[noreturn]] virtual void end(int exitCode) = 0;
};

}  // namespace platform
