#include "platform/host/TerminalHost.h"

#include <unistd.h>

#include <algorithm>

#include "platform/base/Notice.h"
#include "platform/host/Notices.h"
#include "platform/host/Status.h"

namespace platform {

namespace {
const std::string kNoNotice;
}  // namespace

bool TerminalHost::takeEvents(std::deque<std::uint8_t>& keys, bool& breakRequested) {
    PosixHost::takeEvents(keys, breakRequested);
    // A terminal that gave as many keys as one read takes may hold more: it
    // is read again without waiting for its descriptor.
    if (terminalReady_) {
        const std::size_t waiting = keys.size();
        terminalReady_ = terminal_.readKeys(keys, breakRequested);
        if (scrollback_) scrollback_->takeKeys(keys, waiting, mainLoopReads_);
    }
    return terminalReady_;
}

std::int64_t TerminalHost::present(const Frame& frame, bool force) {
    // The main loop reads keys while the cursor is in the monitor's window;
    // a window that opens shows itself: the view goes back to live.
    mainLoopReads_ = frame.cursorRow >= 1;
    if (scrollback_ && scrollback_->held() && !mainLoopReads_) scrollback_->release();
    const bool held = scrollback_ && scrollback_->held();
    // The host's words change at most once a frame interval: they are made
    // again no more often (present is asked once a millisecond), and only
    // when what they tell changed (the status line counts bytes and shows
    // the newest notice: only where it can be seen).
    const std::int64_t now = nowNs();
    const bool status = terminal_.showsStatus();
    const std::string& notice = status ? lastNotice() : kNoNotice;
    std::string where = held ? " | " + scrollback_->where() : std::string();
    const bool stale = !words_.tells(frame.ports, status, notice, where);
    std::int64_t wordsDue = stale ? nextWords_ : kNever;
    if (force || (stale && (now >= nextWords_ || where != words_.where))) {
        nextWords_ = now + kFrameInterval;
        wordsDue = kNever;
        tellWords(frame.ports, status, notice, std::move(where));
    }
    if (!held) {
        if (scrollback_)
            terminal_.windowScrolled(Scrollback::kWindowTop, Scrollback::kWindowBottom, scrollback_->scrolledOut());
        return std::min(wordsDue, terminal_.present(frame, force, now));
    }
    // The held view (a copy of the rows it shows, so the frame model sees
    // what changed); the cursor waits in the title line as in the system's
    // own windows.
    scrollback_->compose(frame.cells, view_.data());
    Frame view = frame;
    view.cells = view_.data();
    view.cursorColumn = view.cursorRow = 0;
    return std::min(wordsDue, terminal_.present(view, force, now));
}

int TerminalHost::keyboardFd() const { return STDIN_FILENO; }

bool TerminalHost::Words::tells(const std::array<PortFacts, 4>& now, bool status, const std::string& newest,
                                const std::string& at) const {
    for (int i = 0; i < 4; ++i)
        if (!sameFacts(now[i], ports[i]) || (status ? now[i].bytes : 0) != ports[i].bytes) return false;
    return newest == notice && at == where;
}

bool TerminalHost::sameFacts(const PortFacts& a, const PortFacts& b) {
    return a.attached == b.attached && a.programmed == b.programmed && a.line == b.line && a.present == b.present &&
           a.ended == b.ended;
}

void TerminalHost::tellWords(const std::array<PortFacts, 4>& ports, bool status, const std::string& notice,
                             std::string where) {
    const bool factsChanged = !factsShown_ || !std::equal(ports.begin(), ports.end(), words_.ports.begin(), sameFacts);
    const bool titleChanged = factsChanged || where != words_.where;
    // A replay that ends is also among the notices printed at the end.
    for (int i = 0; i < 4; ++i)
        if (ports[i].ended && !words_.ports[i].ended)
            platform::notice("COM" + std::to_string(i + 1) + " " + printable(ports_[i]) + ": " + replayEnded(ports[i]));
    words_.ports = ports;
    if (!status)
        for (PortFacts& port : words_.ports) port.bytes = 0;
    words_.notice = notice;
    words_.where = std::move(where);
    if (factsChanged) facts_ = portFacts(ports_, ports);
    factsShown_ = true;
    if (titleChanged) terminal_.setTitle(windowTitle(facts_) + words_.where);
    if (status) terminal_.setStatus(statusLine(facts_, ports) + words_.where);
}

}  // namespace platform
