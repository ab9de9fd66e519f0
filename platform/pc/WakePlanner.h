// When the idle machine sleeps and how long, beside the machine: the wake
// and gather planner, and the time of day's readings it plans by.
//
// Principles of operation: once the program is plainly idle (a keyboard
// check found nothing to do, see Machine::keyWaiting), the machine asks the
// planner to sleep, with the moments the board has due: the next UART
// interrupt worth waking for and the next moment a source wants the host
// looked at. While input flows it is gathered: once a wake finds
// input coming fast enough to bring more than a FIFO's worth in a window
// (1/60 s, counted from the last wake that found input), or in reads that
// keep coming less than half a window apart, the planner sleeps to the end
// of a window of its own, whatever comes, and the machine then works off
// all that came in one go (the sources stamp each byte with when it came,
// and the pacers place it in line time). On a screen a window lasts at least
// to the next frame's slot. Otherwise it sleeps until the earliest due
// moment: the board's, a frame held back by the frame rate, and, when the
// program read the clock, the moment its readings can next make a
// difference. An interrupt due before the time of day moves on
// is not waited for: nothing the system can see tells that moment from this
// one, so line time runs ahead to it. A reading of the time of day holds for
// its whole clock step (the PC's timer tick).
//
//   now, localTimeAt      the machine's moment, and its local time
//   read, clockMattersFrom the program reads the clock; says from when it matters
//   gathering, gather     a window of gathering is open; sleep to its end
//   sleepUntilDue, woke   sleep to what is due (or run ahead); what the wake found
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Platform.h"
#include "platform/pc/ComSlot.h"
#include "platform/pc/Host.h"
#include "platform/pc/TimerTick.h"

namespace platform {

class WakePlanner {
public:
    WakePlanner(Host& host, const std::array<ComSlot, 4>& ports) : host_(host), ports_(ports) {}

    // The PC's time of day moves on at its timer tick; a finer one serves
    // tests of rules in hundredths.
    void setClockSteps(ClockSteps steps) { clockSteps_ = steps; }
    // The machine's moment: the host's clock, or the line time run ahead of
    // it (see sleep).
    std::int64_t now() const { return std::max(host_.nowNs(), ahead_); }
    // The local time at the machine's moment `now`, in nanoseconds since
    // midnight.
    std::int64_t localTimeAt(std::int64_t now) const { return host_.localTimeNs() + (now - host_.nowNs()); }
    // The program reads the time of day at the machine's moment `now`.
    TimeOfDay read(std::int64_t now);
    // From the local time `local` on the readings can make a difference.
    void clockMattersFrom(std::int64_t local) { clockMatters_ = local; }

    bool gathering() const { return host_.nowNs() < gatherFrom_ + kGatherWindow; }
    void gather();
    // `interrupt` and `service` are the board's due moments, `frame` when a
    // held frame is due, `waitables` gives the sources' descriptors to wait
    // on. Gives false when it ran ahead instead of sleeping.
    bool sleepUntilDue(std::int64_t interrupt, std::int64_t service, std::int64_t frame,
                       const std::function<std::vector<Waitable>&()>& waitables);
    // After a sleep, once the sources are read: whether a descriptor was
    // ready, and the bytes the sources hold.
    void woke(std::int64_t now, bool gathered, bool ready, std::size_t held);

private:
    // The moment the clock's readings can next make a difference: the end of
    // the reading's step, or the step at which the program said they can.
    std::int64_t clockDue();
    bool runAhead(std::int64_t due);
    void slept();
    // Brings the reading of the time of day up to `now`.
    void takeReading(std::int64_t now);

    Host& host_;
    const std::array<ComSlot, 4>& ports_;
    ClockSteps clockSteps_ = ClockSteps::TimerTick;
    bool clockRead_ = false;  // the main flow read the clock since the last wait
    // The local time (ns since midnight) from which those readings can make a
    // difference (kLongAgo: at every step).
    std::int64_t clockMatters_ = kLongAgo;
    // The time of day last read, and the moments between which it holds.
    TimeOfDay reading_{};
    std::int64_t readingFrom_ = kNever, readingUntil_ = kLongAgo;
    std::int64_t lastInput_ = kLongAgo;   // the last wake that found input
    std::int64_t lastGap_ = kNever;       // the time from the wake before it to that one
    std::int64_t gatherFrom_ = kLongAgo;  // the start of the last window of gathering
    std::int64_t ahead_ = kLongAgo;       // line time run ahead to here
};

}  // namespace platform
