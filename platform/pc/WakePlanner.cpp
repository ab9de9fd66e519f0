#include "platform/pc/WakePlanner.h"

#include <algorithm>

namespace platform {

namespace {
constexpr std::int64_t kGatherMore = 16;  // a 16550's FIFO
}  // namespace

TimeOfDay WakePlanner::read(std::int64_t now) {
    clockRead_ = true;
    clockMatters_ = kLongAgo;
    takeReading(now);
    return reading_;
}

void WakePlanner::gather() {
    // Everything else that was due waits for a window's end too, never
    // longer than the window; keys and signals still wake the program at
    // once.
    static std::vector<Waitable> none;
    host_.wait(std::max(gatherFrom_ + kGatherWindow, host_.frameSlot()), none);
    slept();
}

bool WakePlanner::sleepUntilDue(std::int64_t interrupt, std::int64_t service, std::int64_t frame,
                                const std::function<std::vector<Waitable>&()>& waitables) {
    const std::int64_t due = std::min({interrupt, service, clockRead_ ? clockDue() : kNever, frame});
    if (interrupt == due && runAhead(due)) return false;
    host_.wait(due, waitables());
    slept();
    return true;
}

void WakePlanner::slept() {
    clockRead_ = false;
    clockMatters_ = kLongAgo;
}

void WakePlanner::woke(std::int64_t now, bool gathered, bool ready, std::size_t held) {
    // Input flows when it comes fast enough to bring more than a FIFO's
    // worth in a window, or in reads that keep coming more than two a window
    // (a trickle of small reads; not the two pieces of one packet). A window
    // that ends with more than a FIFO's worth of input opens the next one;
    // one that ends with less (the end of a packet) lets the next sleep end
    // at whatever is due, such as the UART's character time-out for the last
    // bytes. Input that comes on its own (a packet, then quiet) is worked off
    // at once: one wake a packet.
    const bool input = ready && held > 0;
    const std::int64_t gap = now - lastInput_;
    const auto fifos = static_cast<std::int64_t>(held) * kGatherWindow / kGatherMore;
    const bool trickle = gap < kGatherWindow / 2 && lastGap_ < kGatherWindow / 2;
    if (gathered ? held > static_cast<std::size_t>(kGatherMore) : input && (gap < fifos || trickle)) gatherFrom_ = now;
    if (input) {
        lastGap_ = gap;
        lastInput_ = now;
    }
}

std::int64_t WakePlanner::clockDue() {
    const std::int64_t now = this->now();
    const std::int64_t local = localTimeAt(now);
    // At midnight at the latest: the readings start again from 0.
    const std::int64_t matters = std::min(clockMatters_, kDay);
    if (matters <= local) return readingUntil_;
    // The first step whose reading shows that time: the one that begins
    // there, else the next.
    const ClockStep step = clockStepAt(matters, clockSteps_);
    const std::int64_t from = step.from == matters ? step.from : step.to;
    return std::max(readingUntil_, now + (from - local));
}

bool WakePlanner::runAhead(std::int64_t due) {
    // The UARTs' next interrupt comes before the time of day the system
    // reads moves on (the character time-out of the last bytes of a packet),
    // once the bytes have all come in. Line time then leads the host's clock
    // by less than a clock step; the bytes the host brings meanwhile come
    // after it in line time.
    const std::int64_t now = this->now();
    if (due <= now || due == kNever) return false;
    // What a source holds for later keeps its moment (a replay shows each
    // byte when it came).
    for (const ComSlot& port : ports_)
        if (port.pacer && !port.pacer->cameIn(now)) return false;
    takeReading(now);
    if (due >= readingUntil_) return false;
    ahead_ = due;
    return true;
}

void WakePlanner::takeReading(std::int64_t now) {
    // A reading holds for its whole step (the main flow asks several times
    // a byte).
    if (now >= readingFrom_ && now < readingUntil_) return;
    const std::int64_t local = localTimeAt(now);
    const ClockStep step = clockStepAt(local, clockSteps_);
    reading_ = timeOfDayAt(step.from);
    readingFrom_ = now - (local - step.from);
    readingUntil_ = now + (step.to - local);
}

}  // namespace platform
