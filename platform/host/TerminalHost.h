// The full-screen host: the terminal shows screen memory and gives the keys.
//
// Principles of operation: each frame the machine hands over goes to the
// terminal's frame model, or, while the user holds the view, the rows of
// the scrollback in its place. Beside it go the host's words (the window
// title and the status line): made again at most once a frame interval, and
// only when what they tell changed. Keys are read while the terminal has
// them; the scrollback takes the ones that move the held view.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/host/PosixHost.h"
#include "platform/host/Scrollback.h"
#include "platform/host/Terminal.h"

namespace platform {

class TerminalHost : public PosixHost {
public:
    explicit TerminalHost(Terminal& terminal) : terminal_(terminal) {}

    bool takeEvents(std::deque<std::uint8_t>& keys, bool& breakRequested) override;
    std::int64_t present(const Frame& frame, bool force) override;
    void keepScrollback(Scrollback* scrollback) { scrollback_ = scrollback; }
    std::int64_t frameSlot() override { return terminal_.frameSlot(); }
    // The sources as the command line named them, for the title.
    void showPorts(const std::array<std::string, 4>& sources) {
        ports_ = sources;
        factsShown_ = false;
    }

protected:
    void restoreTerminal() override {
        if (machine_) terminal_.stop(machine_->frame());
    }
    void suspendTerminal() override { terminal_.suspend(); }
    // The size changed (ncurses has a KEY_RESIZE for it) or the process was
    // continued: everything is drawn again.
    void redrawTerminal() override {
        terminal_.redraw();
        terminalReady_ = true;
    }
    void resumeTerminal() override { terminal_.resume(); }
    int keyboardFd() const override;

private:
    // What the host's words tell: the ports (the bytes only where the
    // status line counts them), the newest notice, where the held view is.
    struct Words {
        std::array<PortFacts, 4> ports;
        std::string notice, where;
        bool tells(const std::array<PortFacts, 4>& now, bool status, const std::string& newest,
                   const std::string& at) const;
    };
    static bool sameFacts(const PortFacts& a, const PortFacts& b);
    void tellWords(const std::array<PortFacts, 4>& ports, bool status, const std::string& notice, std::string where);

    Terminal& terminal_;
    std::array<std::string, 4> ports_;
    std::int64_t nextWords_ = 0;
    Scrollback* scrollback_ = nullptr;
    Words words_;
    // The port facts as the title and the status line show them: made again
    // only when a port changes, not with every byte counted.
    std::string facts_;
    bool factsShown_ = false;
    bool mainLoopReads_ = true;  // as the last frame showed
    std::array<std::uint8_t, screenColumns * screenRows * 2> view_{};
};

}  // namespace platform
