// The terminal behind the emulated PC's screen and keyboard.
//
// Principles of operation: ncursesw sets the terminal up, reads its keys and
// knows what it can do (colours, alternate screen). The frames are our own:
// screen memory (CP437 characters and BIOS attributes) goes out as one write
// of ECMA-48 sequences per frame, only the cells that changed since the last
// frame, with a scroll of any band of rows that moved up, at most
// about 60 frames a second unless a frame is forced (at the end). Attributes become
// colours in BIOS order turned into ANSI order; a terminal with 8 colours gets
// the bright half through bold; a terminal without colours, or a monochrome
// adapter, gets normal, bold and reverse. A terminal smaller than 80 x 25 shows
// a plain request for more room and the screen comes back once it fits. Keys
// come back as BIOS key bytes. At the end the terminal is restored and the
// last screen is printed again, so it stays visible as on the PC.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "platform/pc/Clock.h"

namespace platform {

// Rows top..bottom (0-based) of an 80 x 25 screen moved up by `shift` rows;
// shift 0: none.
struct Scroll {
    int top = 0, bottom = 0, shift = 0;
    bool operator==(const Scroll&) const = default;
};
// The band of `screen` that shows rows of `shown` moved up, if a scroll of it
// saves more rows than it leaves to draw anew.
Scroll scrolledBand(const std::uint8_t* screen, const std::uint8_t* shown);

class Terminal {
public:
    // Starts full-screen mode; fails with a message when standard input or
    // output is no terminal.
    bool start(bool monochrome, std::string& error);
    bool hasColours() const { return colours_ > 0; }

    void pumpKeys(std::deque<std::uint8_t>& keys, bool& breakRequested);
    // Draws what changed; when the frame-rate limit holds a frame back, gives
    // the moment it is due (else kNever).
    std::int64_t present(const std::uint8_t* screen, int cursorColumn, int cursorRow, bool monochrome, bool force,
                         std::int64_t now);
    // The earliest moment the frame-rate limit lets the next frame out.
    std::int64_t frameSlot() const;
    void stop(const std::uint8_t* screen, int cursorColumn, int cursorRow, bool monochrome);
    // Ctrl-Z: the terminal as it was before the start, until resume() takes
    // it over again and the next frame draws everything.
    void suspend();
    void resume();
    // Everything is sent again with the next frame (the process was continued
    // and the screen may show something else).
    void redraw() { valid_ = false; }
    // The host's own words beside the PC's screen: the window title (put
    // back at the end) and the status line under the 25 rows, shown only on
    // a terminal with more rows. Sent with the next frame when they changed.
    void setTitle(const std::string& title);
    void setStatus(const std::string& status);
    // Whether the terminal has the row for the status line.
    bool showsStatus() const;

private:
    void draw(const std::uint8_t* screen, bool monochrome, std::string& out);
    void drawTooSmall();
    void drawHostWords(std::string& out);
    void send(const std::string& text);

    bool running_ = false;
    std::FILE* output_ = nullptr;
    int colours_ = 0;  // 0 none, 8 or 16
    bool utf8_ = true;  // the locale can show the box-drawing characters
    bool fits_ = true;
    bool requestShown_ = false;  // the request for room is on the terminal
    std::string title_, status_;
    std::string frame_;  // what the frame being made sends
    bool titleChanged_ = false, statusChanged_ = false;
    bool valid_ = false;  // shown_ holds what the terminal shows
    std::array<std::uint8_t, 80 * 25 * 2> shown_{};
    std::int64_t lastFrame_ = kLongAgo;
    int cursorColumn_ = -1, cursorRow_ = -1;
};

}  // namespace platform
