/*
 * Turns the port facts passed to look() into one-time notices. What was already told is remembered
 * between calls, and listenTo() forgets it when the listened port changes.
 */
#include "platform/pc/PortWatch.h"

#include "platform/base/Notice.h"

namespace platform {

namespace {
// Must differ from -1, which look() takes as no line at all; otherwise that case would count as
// already told.
constexpr int kNotTold = -2;

std::string com(int comIndex) { return "COM" + std::to_string(comIndex + 1); }
}  // namespace

bool PortWatch::listenTo(int comIndex) {
    if (comIndex == listened_) return false;
    listened_ = comIndex;
    toldUnread_.fill(false);
    toldLine_ = kNotTold;
    return true;
}

std::string PortWatch::name(int comIndex) const {
    return sources_[comIndex].empty() ? com(comIndex) : com(comIndex) + " (" + sources_[comIndex] + ")";
}

void PortWatch::look(const std::array<PortView, 4>& ports, int listensOn) {
    // This also keeps -1 from being used as an index into ports below.
    if (listened_ < 0) return;  // the system has not begun to listen
    for (int i = 0; i < 4; ++i) {
        if (i == listened_ || !ports[i].attached || ports[i].unreadBytes == 0 || toldUnread_[i]) continue;
        toldUnread_[i] = true;
        notice(name(i) + " receives bytes, but the monitor listens to " + com(listened_) + ": " +
               (keys_ ? "Alt-S to change, or --port " + com(i) : "start with --port " + com(i) + " to hear it"));
    }
    const PortView& port = ports[listened_];
    // Hearing the port rearms the notice, so losing the same line again later is told anew.
    if (port.heard) toldLine_ = kNotTold;
    // With listensOn at 4, the first signal is told and later looks stay silent; a change to -1 is
    // told once more.
    if (!port.signals || toldLine_ == listensOn) return;
    toldLine_ = listensOn;
    const std::string line = std::to_string(port.line);
    notice(com(listened_) + " signals on IRQ " + line + ", the monitor listens on " +
           (listensOn < 0 ? std::string("no IRQ") : "IRQ " + std::to_string(listensOn)) + ": nothing will be shown (" +
           (keys_ ? "Alt-S to change" : "start with --irq " + line + " to change") + ")");
}

}  // namespace platform
