#include "platform/host/PosixHost.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "platform/host/Notices.h"
#include "platform/host/Output.h"
#include "platform/host/OutputFiles.h"
#include "platform/host/Signals.h"

// Only in a build with counters.
extern "C" void __gcov_dump() __attribute__((weak));

namespace platform {

// The machine asks at every instruction; the clock is read at every 16th
// question (a few microseconds apart while the program runs flat out) and
// always before a wait.
std::int64_t PosixHost::nowNs() {
    if (++clockAsks_ % 16 == 0) readClock();
    return now_;
}

std::int64_t PosixHost::clockNs() {
    readClock();
    return now_;
}

std::int64_t PosixHost::steadyNs() {
    const std::int64_t now = nowNs();
    std::int64_t time;
    return capture_ && capture_->captureTime(now, time) ? time : now;
}

// The real time is the monotonic clock plus the offset of the real-time
// clock, looked up again every second, so that it costs no system call per
// question; while a timed capture is replayed, it is the capture's.
std::int64_t PosixHost::realTime(std::int64_t now) {
    std::int64_t time;
    if (capture_ && capture_->captureTime(now, time)) return time;
    if (now - offsetTakenAt_ >= kNsPerSecond || offsetTakenAt_ < 0) {
        // The offset lies between the real time less the monotonic clock
        // after it and less the one before it; a look the program was
        // preempted in spans milliseconds. The offset moves only as far as
        // it must to lie within: a moment's time is then the same whenever
        // it is asked for (a line's stamp, and its bytes' time in a record
        // written a moment later), and the clock being set still counts.
        readClock();
        const std::int64_t before = now_;
        timespec real;
        clock_gettime(CLOCK_REALTIME, &real);
        readClock();
        const std::int64_t realNs = static_cast<std::int64_t>(real.tv_sec) * kNsPerSecond + real.tv_nsec;
        realOffset_ = offsetTakenAt_ < 0 ? realNs - before : std::clamp(realOffset_, realNs - now_, realNs - before);
        offsetTakenAt_ = now_;
    }
    return now + realOffset_;
}

std::int64_t PosixHost::localTimeNs() { return localTime_.ofDay(realTime(nowNs())); }

bool PosixHost::takeEvents(std::deque<std::uint8_t>& keys, bool& breakRequested) {
    if (takeSuspend()) suspend();
    if (takeContinued() && machine_) machine_->programPaused(true);
    if (takeResize()) redrawTerminal();
    if (takeInterrupt()) {
        breakRequested = true;
        keys.push_back(3);
    }
    return false;
}

void PosixHost::wait(std::int64_t until, std::vector<Waitable>& fds) {
    // A signal that came before the wait is seen at once; the look at the
    // descriptors still happens.
    poll(signalsPending() ? nowNs() : until, fds);
}

int PosixHost::pendingEnd() {
    if (const int signal = terminationSignal()) return 128 + signal;
    return outputFailure().empty() ? 0 : 1;
}

void PosixHost::end(int exitCode) {
    restoreTerminal();
    if (endComing()) stopBlocking(STDERR_FILENO);
    finishRecords();
    printNotices();
    if (!outputFailure().empty()) std::fprintf(stderr, "infrarot-spion: %s\n", outputFailure().c_str());
    if (!fatalReport().empty()) std::fprintf(stderr, "%s\n", fatalReport().c_str());
    std::fflush(nullptr);
    restoreOutputModes();
    // Output lost at the very end (the last lines, the record's rest) is as
    // much a failure as output lost on the way.
    if (exitCode == 0 && !outputFailure().empty()) exitCode = 1;
    // A build with counters (the training of a profile-guided build) writes
    // them now: neither _exit nor the signal would.
    if (__gcov_dump) __gcov_dump();
    const int signal = fatalSignal() ? fatalSignal() : terminationSignal();
    if (signal) {
        // End by the signal itself, so that whoever waits sees how it ended.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    _exit(exitCode);
}

void PosixHost::readClock() {
    if (skipping()) return;  // the clock moves only by waits
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    now_ = static_cast<std::int64_t>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

// Ctrl-Z or SIGTSTP: terminal and devices as they were found while the
// process is stopped, taken over again when it goes on.
void PosixHost::suspend() {
    suspendTerminal();
    if (machine_) machine_->suspendSources();
    std::raise(SIGSTOP);
    if (machine_) machine_->resumeSources();
    resumeTerminal();
}

void PosixHost::poll(std::int64_t until, std::vector<Waitable>& fds) {
    readClock();
    polls_.assign({{keyboardFd(), POLLIN, 0}, {wakeFd(), POLLIN, 0}});
    for (const Waitable& w : fds) polls_.push_back({w.fd, POLLIN, 0});
    // Not while a capture through a pipe has yet to say when its next
    // stretch comes: what is due may come after it, so the wait is a real
    // one (for the writer) and the clock stays.
    const bool skip = skipping() && until != kNever && !capture_->wantsInput();
    timespec timeout{};
    timespec* limit = nullptr;
    if (until != kNever) {
        const std::int64_t left = skip ? 0 : std::max<std::int64_t>(0, until - nowNs());
        timeout = {static_cast<time_t>(left / kNsPerSecond), static_cast<long>(left % kNsPerSecond)};
        limit = &timeout;
    }
    const int n = ppoll(polls_.data(), polls_.size(), limit, nullptr);
    readClock();
    if (skip && n == 0) now_ = std::max(now_, until);
    for (std::size_t i = 0; i < fds.size(); ++i) fds[i].ready = n > 0 && polls_[i + 2].revents;
    if (n > 0 && polls_[0].revents) terminalReady_ = true;
    // The terminal went away without a SIGHUP (its pty closed under a
    // program without a controlling terminal): end as a SIGHUP would.
    if (n > 0 && (polls_[0].revents & (POLLHUP | POLLERR | POLLNVAL))) endBySignal(SIGHUP);
    if (n > 0 && polls_[1].revents) drainWakes();
}

}  // namespace platform
