// What the full-screen host and the plain host share: the clock, waiting on
// descriptors, the signals and the end of the process.
//
// Principles of operation: the machine asks for the time at every
// instruction; the monotonic clock is read at every 16th question and
// before every wait, the real time is that clock plus an offset looked up
// once a second, and while a timed capture is replayed alone the time of
// day is the capture's (a fast replay moves the clock on by its waits
// instead of waiting). A wait polls the terminal, the signals' wake-up
// descriptor and the sources' descriptors at once. The end restores the
// terminal, prints the notices and ends the process as its cause says: by
// the signal that ended it, else with the exit code.
#pragma once

#include <poll.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <vector>

#include "platform/base/LocalTime.h"
#include "platform/line/FileReplay.h"
#include "platform/pc/Machine.h"

namespace platform {

class PosixHost : public Host, public WallClock {
public:
    void setMachine(Machine* machine) { machine_ = machine; }
    // A replay whose capture's clock is the time of day; a fast one moves
    // the machine's clock on to each moment that is due instead of waiting.
    void followCapture(const FileReplay* replay) { capture_ = replay; }

    std::int64_t nowNs() override;
    std::int64_t clockNs() override;
    // The steady clock: the monotonic one, or while a timed capture is
    // replayed, the capture's.
    std::int64_t steadyNs() override;
    std::int64_t realTime(std::int64_t now) override;
    std::int64_t localTimeNs() override;
    bool takeEvents(std::deque<std::uint8_t>& keys, bool& breakRequested) override;
    void look(std::vector<Waitable>& fds) override { poll(nowNs(), fds); }
    void wait(std::int64_t until, std::vector<Waitable>& fds) override;
    int pendingEnd() override;
    [[noreturn]] void end(int exitCode) override;

protected:
    void readClock();
    // A fast replay of a timed capture: a wait moves the clock on to its end
    // at once (the pauses and times stay those of the capture).
    bool skipping() const { return capture_ && capture_->fast() && capture_->timed(); }

    virtual void restoreTerminal() {}
    virtual void suspendTerminal() {}
    virtual void redrawTerminal() {}
    virtual void resumeTerminal() {}
    // The terminal's descriptor to watch for keys, or -1.
    virtual int keyboardFd() const { return -1; }

    Machine* machine_ = nullptr;
    bool terminalReady_ = true;

private:
    void suspend();
    void poll(std::int64_t until, std::vector<Waitable>& fds);

    const FileReplay* capture_ = nullptr;
    std::int64_t now_ = 0;
    unsigned clockAsks_ = 15;
    LocalTime localTime_;
    std::int64_t realOffset_ = 0, offsetTakenAt_ = -1;
    std::vector<pollfd> polls_;  // kept from wait to wait: no allocation at each wake-up
};

}  // namespace platform
