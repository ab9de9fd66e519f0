#include "platform/line/LinePacer.h"

#include <algorithm>
#include <cstdio>

#include "platform/base/Notice.h"

namespace platform {

namespace {
// A receiver keeps up with a sender whose clock runs up to 2 % fast, so bytes
// that waited at the host (a burst the host delivered late) catch up.
constexpr std::int64_t kClockTolerance = 50;
}  // namespace

LinePacer::LinePacer(LineSource& source, UartReceiver& uart, std::string name)
    : source_(source), uart_(uart), name_(std::move(name)) {
    uart_.connect(this);
}

void LinePacer::advance(std::int64_t now, int room) {
    const std::int64_t ct = uart_.characterTime();
    const bool paced = source_.paced();
    heldForRoom_ = false;
    while (uart_.rxRoom()) {
        const RxByte* byte = source_.peek();
        if (!byte) {
            if (backlog_) caughtUp();
            break;
        }
        const bool byTurns = !paced || behind(*byte, now);
        if (paced && byTurns) backlog_ = true;
        if (backlog_ && !byTurns) caughtUp();
        if (byTurns && turnCredit_ == 0) break;
        std::int64_t done = byTurns ? now : std::max(nextArrival_, byte->time);
        if (done > now) {
            if (byte->time > now || !aheadAllowed(*byte)) break;
            done = now;  // came in already, bunched up by the host
        }
        if (uart_.fifoCount() >= room) {
            heldForRoom_ = true;
            break;
        }
        if (byTurns) --turnCredit_;
        if (backlog_) {
            worstLag_ = std::max(worstLag_, now - byte->time);
            stopped_ = stopped_ || byte->time < stoppedUntil_;
            held_ = held_ || byte->time < heldUntil_;
        }
        uart_.receive(byte->value, byte->errors, done);
        if (recorder_) recorder_->put(recordAs_, line_, byte->value, done, now);
        ++bytes_;
        source_.pop();
        // A byte taken at a turn puts the line's pace at now.
        nextArrival_ = (byTurns ? done : std::max(nextArrival_, done)) + ct - ct / kClockTolerance;
    }
    uart_.advance(now);
}

bool LinePacer::aheadAllowed(const RxByte& byte) const {
    const int slack = source_.paceSlack();
    return slack > 0 && nextArrival_ - byte.time <= slack * uart_.characterTime();
}

bool LinePacer::behind(const RxByte& byte, std::int64_t now) const {
    // Only bytes that a host delivered can pile up (a source with slack): one
    // that came in already but would be taken later than the slack allows
    // after it came (it came long ago, or faster than the line could carry
    // it, as from a pseudo-terminal) is never held back for the line's pace.
    const int slack = source_.paceSlack();
    return slack > 0 && byte.time <= now && std::max(nextArrival_, now) - byte.time > slack * uart_.characterTime();
}

void LinePacer::caughtUp() {
    backlog_ = false;
    if (worstLag_ >= kNsPerSecond / 2) {
        const char* why = stopped_ ? "the program was stopped"
                          : held_  ? "the program was held up"
                                   : "the source delivered bytes late";
        char text[160];
        std::snprintf(text, sizeof text, "%s: the display ran %.1f s behind the line (%s); it has caught up",
                      name_.c_str(), static_cast<double>(worstLag_) / kNsPerSecond, why);
        notice(text);
    }
    worstLag_ = 0;
    stopped_ = held_ = false;
}

std::int64_t LinePacer::arrivalOf(const RxByte& byte) const {
    return aheadAllowed(byte) ? byte.time : std::max(nextArrival_, byte.time);
}

std::int64_t LinePacer::nextEvent() {
    std::int64_t event = uart_.timeoutAt();
    // A byte held for room waits for a turn of the main loop (grantTurn).
    if (uart_.rxRoom() && !heldForRoom_)
        if (const RxByte* byte = source_.peek())
            // An unpaced source waits for its next turn of the main loop.
            event = std::min(event, source_.paced() && !backlog_ ? arrivalOf(*byte) : turnCredit_ ? 0 : kNever);
    return event;
}

std::int64_t LinePacer::nextDue() {
    std::int64_t due = kNever;
    std::int64_t timeout = uart_.timeoutAt();
    const RxByte* byte = uart_.rxRoom() && source_.paced() && !backlog_ && !heldForRoom_ ? source_.peek() : nullptr;
    if (byte) {
        const std::int64_t first = arrivalOf(*byte);
        due = first + (uart_.rxToTrigger() - 1) * uart_.characterTime();
        // While bytes keep coming the time-out cannot run out.
        if (first <= timeout) timeout = kNever;
    }
    return std::min(due, timeout);
}

bool LinePacer::grantTurn() {
    // A turn shows a byte and so makes room for one held back.
    if ((source_.paced() && !backlog_) || turnCredit_) return heldForRoom_;
    turnCredit_ = 1;
    return true;
}

void LinePacer::receiverCleared(std::int64_t now) {
    // Reception starts afresh: nothing held back completes before now.
    nextArrival_ = std::max(nextArrival_, now);
    source_.flushInput();
}

}  // namespace platform
