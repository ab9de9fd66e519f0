// Between a line source and the UART it feeds: when each byte completes.
//
// Principles of operation: a byte reaches the UART no sooner than one
// character time (at the programmed rate) after the one before it, and only
// while the UART has room, so the host's bytes arrive at line speed and none
// is lost. A host delivers a device's bytes in bursts, late: bytes that have
// come in already may run ahead of the line's pace by the source's slack, so a
// burst is worked off in one wake-up instead of being spread out behind the
// read, and the receiver keeps up with a sender whose clock runs up to 2 %
// fast. Bytes taken at once never overfill the system's receive queue: the
// machine says how many more it can certainly hold, and what does not fit
// waits for the turns of the main loop that show the bytes before it. An
// unpaced source (a fast replay) hands over one byte for each turn of the
// main loop: as fast as the program shows them. So does a backlog that the
// line could not have carried at its rate by now (the program was stopped,
// or the source delivered bytes late): it is worked off as soon as possible,
// and once it is, a notice says how far behind the line the program was, and
// why. When the system clears the receive FIFO, what came in by then is lost
// as on a real line (the FIFO's bytes, and what the source held), and a
// notice says how many bytes; not at the first programming, when the line
// starts. A source whose bytes wait for the program (a replay of raw bytes,
// or a fast one) loses none: the FIFO's bytes are handed over again. A port
// the system does not read (it listens to another) is still watched: its
// bytes are taken as they come in, counted and recorded, and once its FIFO
// is full they overrun it, as on a PC whose program reads another port. The
// pacer is made for the UART it feeds (any model with the receive side of
// UartSeam.h), so that the calls of the per-byte path are plain ones.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <span>
#include <string>

#include "platform/line/LineSource.h"
#include "platform/line/Recorder.h"
#include "platform/line/UartSeam.h"

namespace platform {

// A receiver keeps up with a sender whose clock runs up to 2 % fast, so bytes
// that waited at the host (a burst the host delivered late) catch up.
constexpr std::int64_t kClockTolerance = 50;
// At a fast rate a source's slack covers at least two frames' time: what one
// wake gathered for a frame is taken in one go rather than a byte a turn
// (the machine still takes no more than the receive queue can hold).
constexpr std::int64_t kFastSlack = 2 * kFrameInterval;

// The notice that port `name` has caught up after running `lag` behind the
// line, and why it was behind.
void noticeCaughtUp(const std::string& name, std::int64_t lag, bool stopped, bool held);
// The notice that port `name` dropped `count` received bytes at a FIFO clear.
void noticeDropped(const std::string& name, std::size_t count);

template <UartReceiver Uart>
class LinePacer : public UartLine {
public:
    // `name` names the port in notices ("COM1").
    LinePacer(LineSource& source, Uart& uart, std::string name) : source_(source), uart_(uart), name_(std::move(name)) {
        uart_.connect(this);
    }

    // Let line time pass: hand the UART the bytes that are complete by now,
    // as long as the UART's FIFO holds fewer than `room` (what the system's
    // receive queue can still take for certain), then let its time-out run.
    void advance(std::int64_t now, int room);
    // The next moment at which advance() would change anything, or kNever.
    std::int64_t nextEvent();
    // The next moment at which the UART would raise its interrupt (the FIFO
    // reaching its trigger level, or the character time-out), or kNever.
    std::int64_t nextDue();
    // Whether every byte the source has to give came in by `now` (nothing
    // it holds lies in the future, as a replay's or the simulated bricks' may).
    bool cameIn(std::int64_t now) {
        const RxByte* byte = next();
        return !byte || byte->time <= now;
    }
    // One more turn of the main loop; gives whether that may change what
    // comes next.
    bool grantTurn();
    // Every byte the UART takes also goes to `recorder`, as its port `port`;
    // with `pcPort`, what a tap's tool sent goes there as that port.
    void setRecorder(Recorder* recorder, int port, int pcPort = -1) {
        recorder_ = recorder;
        recordAs_ = port;
        recordPcAs_ = pcPort;
    }
    void flushRecord(bool ending) {
        if (recorder_) recorder_->flush(ending);
    }
    Recorder* recorder() const { return recorder_; }
    // The source has given its last byte and the UART holds none (the
    // bytes an unread port's UART holds are nobody's to take).
    bool finished() { return source_.finished() && again_.empty() && (unread_ || uart_.fifoCount() == 0); }
    // Whether the system reads this port's UART; from the moment it no longer
    // does, the bytes that come in are counted (unreadBytes).
    void setUnread(bool unread) {
        if (unread && !unread_) unreadBytes_ = 0;
        unread_ = unread;
    }
    std::uint64_t unreadBytes() const { return unreadBytes_; }
    // The next moment a byte comes in on an unread port, or kNever.
    std::int64_t nextUnread() {
        const RxByte* byte = unread_ ? next() : nullptr;
        return !byte ? kNever : source_.paced() ? byte->time : 0;
    }

    void lineSettings(const LineSettings& line) override {
        line_ = line;
        programmed_ = true;
        source_.setLine(line);
    }
    // The line settings last programmed (valid once programmed() holds), and
    // the bytes handed to the UART so far.
    const LineSettings& line() const { return line_; }
    bool programmed() const { return programmed_; }
    std::uint64_t bytes() const { return bytes_; }
    void transmit(std::uint8_t byte) override { source_.transmit(byte); }
    // The program did not run until `now`: it was stopped (a SIGCONT came),
    // or held up. Bytes that came in before are late because of it.
    void programPaused(std::int64_t now, bool stopped) { (stopped ? stoppedUntil_ : heldUntil_) = now; }
    void receiverCleared(std::int64_t now, std::span<const FifoByte> discarded) override {
        // Reception starts afresh: nothing held back completes before now.
        nextArrival_ = std::max(nextArrival_, now);
        if (source_.waits()) {
            for (const FifoByte& byte : discarded) again_.push_back({byte.value, byte.errors, now, byte.side});
            return;
        }
        const std::size_t dropped = discarded.size() + source_.flushInput(now);
        // Before the first programming nothing was shown: the line starts
        // there, and what came before it is no loss.
        if (programmed_ && dropped > 0) noticeDropped(name_, dropped);
    }

private:
    // The next byte for the UART: one handed over again, or the source's.
    const RxByte* next() { return again_.empty() ? source_.peek() : &again_.front(); }
    // How far bytes that came in bunched up may run ahead of the line's pace
    // (0: not at all).
    std::int64_t slack() const;
    // Whether a byte that has come in may be taken before the line's pace.
    bool aheadAllowed(const RxByte& byte) const;
    // Whether the line's pace would leave it further behind than the slack.
    bool behind(const RxByte& byte, std::int64_t now) const;
    void caughtUp();
    // Takes the next byte (complete at `done`) from where next() found it,
    // and counts and records it unless it was handed over before.
    void take(std::int64_t done, std::int64_t now);
    // An unread port: takes what has come in by `now`, a read's worth at most.
    void takeUnread(std::int64_t now);
    // When a byte from the source completes.
    std::int64_t arrivalOf(const RxByte& byte) const;

    LineSource& source_;
    Uart& uart_;
    std::string name_;
    std::deque<RxByte> again_;      // bytes a FIFO clear discarded, handed over again
    std::int64_t nextArrival_ = 0;  // earliest completion of the next byte
    int turnCredit_ = 0;
    Recorder* recorder_ = nullptr;
    int recordAs_ = 0, recordPcAs_ = -1;
    LineSettings line_{};
    bool programmed_ = false;
    std::uint64_t bytes_ = 0;
    bool backlog_ = false;       // working off a backlog, a byte a turn
    bool heldForRoom_ = false;   // a byte is due, but the receive queue may be full
    std::int64_t worstLag_ = 0;  // how far behind the line it was
    // Why: the program was stopped or held up while the bytes came in;
    // otherwise, since it looked at its line all along, the source delivered
    // them late (a server's or a device's buffer).
    bool stopped_ = false, held_ = false;
    std::int64_t stoppedUntil_ = kLongAgo, heldUntil_ = kLongAgo;  // the last such pause's end
    bool unread_ = false;
    std::uint64_t unreadBytes_ = 0;
};

template <UartReceiver Uart>
void LinePacer<Uart>::advance(std::int64_t now, int room) {
    if (unread_) {
        takeUnread(now);
        uart_.advance(now);
        return;
    }
    const std::int64_t ct = uart_.characterTime();
    const bool paced = source_.paced();
    heldForRoom_ = false;
    while (uart_.rxRoom()) {
        const RxByte* byte = next();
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
        uart_.receive(byte->value, byte->errors, done, byte->side);
        take(done, now);
        // A byte taken at a turn puts the line's pace at now.
        nextArrival_ = (byTurns ? done : std::max(nextArrival_, done)) + ct - ct / kClockTolerance;
    }
    uart_.advance(now);
}

template <UartReceiver Uart>
void LinePacer<Uart>::take(std::int64_t done, std::int64_t now) {
    if (!again_.empty()) {
        again_.pop_front();  // received and recorded already
        return;
    }
    const RxByte& byte = *source_.peek();
    if (recorder_)
        recorder_->put(byte.side == LineSide::Pc && recordPcAs_ >= 0 ? recordPcAs_ : recordAs_, line_, byte.value, done,
                       now);
    ++bytes_;
    source_.pop();
}

template <UartReceiver Uart>
void LinePacer<Uart>::takeUnread(std::int64_t now) {
    for (std::size_t taken = 0; taken < kReadBudget; ++taken) {
        const RxByte* byte = next();
        if (!byte || (source_.paced() && byte->time > now)) return;
        const std::int64_t done = std::min(byte->time, now);
        if (uart_.rxRoom()) uart_.receive(byte->value, byte->errors, done, byte->side);
        if (again_.empty()) ++unreadBytes_;
        take(done, now);
    }
}

template <UartReceiver Uart>
std::int64_t LinePacer<Uart>::slack() const {
    const int characters = source_.paceSlack();
    return characters > 0 ? std::max(characters * uart_.characterTime(), kFastSlack) : 0;
}

template <UartReceiver Uart>
bool LinePacer<Uart>::aheadAllowed(const RxByte& byte) const {
    const std::int64_t ahead = slack();
    return ahead > 0 && nextArrival_ - byte.time <= ahead;
}

template <UartReceiver Uart>
bool LinePacer<Uart>::behind(const RxByte& byte, std::int64_t now) const {
    // Only bytes that a host delivered can pile up (a source with slack): one
    // that came in already but would be taken later than the slack allows
    // after it came (it came long ago, or faster than the line could carry
    // it, as from a pseudo-terminal) is never held back for the line's pace.
    const std::int64_t ahead = slack();
    return ahead > 0 && byte.time <= now && std::max(nextArrival_, now) - byte.time > ahead;
}

template <UartReceiver Uart>
void LinePacer<Uart>::caughtUp() {
    backlog_ = false;
    if (worstLag_ >= kNsPerSecond / 2) noticeCaughtUp(name_, worstLag_, stopped_, held_);
    worstLag_ = 0;
    stopped_ = held_ = false;
}

template <UartReceiver Uart>
std::int64_t LinePacer<Uart>::arrivalOf(const RxByte& byte) const {
    return aheadAllowed(byte) ? byte.time : std::max(nextArrival_, byte.time);
}

template <UartReceiver Uart>
std::int64_t LinePacer<Uart>::nextEvent() {
    std::int64_t event = uart_.timeoutAt();
    if (unread_) return std::min(event, nextUnread());
    // A byte held for room waits for a turn of the main loop (grantTurn).
    if (uart_.rxRoom() && !heldForRoom_)
        if (const RxByte* byte = next())
            // An unpaced source waits for its next turn of the main loop.
            event = std::min(event, source_.paced() && !backlog_ ? arrivalOf(*byte) : turnCredit_ ? 0 : kNever);
    return event;
}

template <UartReceiver Uart>
std::int64_t LinePacer<Uart>::nextDue() {
    std::int64_t due = kNever;
    std::int64_t timeout = uart_.timeoutAt();
    const RxByte* byte = uart_.rxRoom() && source_.paced() && !backlog_ && !heldForRoom_ ? next() : nullptr;
    if (byte) {
        const std::int64_t first = arrivalOf(*byte);
        due = first + (uart_.rxToTrigger() - 1) * uart_.characterTime();
        // A line that falls quiet before the trigger level is reached gives
        // its interrupt at the character time-out after its last byte: waking
        // at the trigger's moment would show that byte three or more
        // character times late.
        const std::int64_t quiet = source_.quietFrom();
        if (quiet != kNever) due = std::min(due, std::max(first, quiet) + kTimeoutCharacters * uart_.characterTime());
        // While bytes keep coming the time-out cannot run out.
        if (first <= timeout) timeout = kNever;
    }
    return std::min(due, timeout);
}

template <UartReceiver Uart>
bool LinePacer<Uart>::grantTurn() {
    // A turn shows a byte and so makes room for one held back.
    if ((source_.paced() && !backlog_) || turnCredit_) return heldForRoom_;
    turnCredit_ = 1;
    return true;
}

}  // namespace platform
