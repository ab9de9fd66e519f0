// The terminal behind the emulated PC's screen and keyboard: its start and
// end, its keys, and the frames of screen memory.
//
// Principles of operation: ncursesw sets the terminal up, reads its keys and
// knows what it can do (colours, alternate screen, size). The frames are our
// own: the frame model (DisplayBuffer.h) finds what changed and the ANSI
// writer (AnsiWriter.h) sends it, one write per frame. A terminal without
// colours, or a monochrome adapter, gets normal, bold and reverse. Keys come
// back as BIOS key bytes. At the end the terminal is restored and the last
// screen is printed again, so it stays visible as on the PC.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/host/AnsiWriter.h"
#include "platform/host/DisplayBuffer.h"
#include "platform/host/KeyMap.h"

namespace platform {

class Terminal {
public:
    Terminal();

    // Starts full-screen mode; fails with a message when standard input or
    // output is no terminal.
    bool start(bool monochrome, std::string& error);
    bool hasColours() const { return colours_ > 0; }

    // The keys the terminal has, as BIOS key bytes, without blocking; Ctrl-C
    // is a break, Ctrl-Z stops the process as in cooked mode, a new size
    // makes the next frame draw everything. At most kKeysPerRead of them (a
    // paste is taken a part at a time, between looks at the lines and the
    // screen); gives whether it stopped there.
    bool readKeys(std::deque<std::uint8_t>& keys, bool& breakRequested);
    static constexpr std::size_t kKeysPerRead = 16;
    // Draws what changed; when the frame-rate limit holds a frame back, gives
    // the moment it is due (else kNever).
    std::int64_t present(const Frame& frame, bool force, std::int64_t now);
    // The earliest moment the frame-rate limit lets the next frame out.
    std::int64_t frameSlot() const { return display_.frameSlot(); }
    void stop(const Frame& last);
    // Ctrl-Z: the terminal as it was before the start, until resume() takes
    // it over again and the next frame draws everything.
    void suspend();
    void resume();
    // The terminal's size may have changed: it is asked anew, and the next
    // frame clears the terminal and draws everything.
    void redraw();
    // The window title (put back at the end) and the status line under the
    // 25 rows: see DisplayBuffer.
    void setTitle(const std::string& title) { display_.setTitle(title); }
    void setStatus(const std::string& status) { display_.setStatus(status); }
    // How often the monitor's window has scrolled: see DisplayBuffer.
    void windowScrolled(int top, int bottom, std::uint64_t scrolls) { display_.windowScrolled(top, bottom, scrolls); }
    // Whether the terminal has the row for the status line.
    bool showsStatus() const;

private:
    bool running_ = false;
    std::FILE* output_ = nullptr;
    int colours_ = 0;                                                   // 0 none, 8 or 16
    TerminalSize size_{DisplayBuffer::kColumns, DisplayBuffer::kRows};  // as the terminal last said
    void readSize();
    AnsiWriter writer_;
    DisplayBuffer display_;
    std::vector<TerminalKey> burst_;  // the keys of one read
};

}  // namespace platform
