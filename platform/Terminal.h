// The terminal behind the emulated PC's screen and keyboard.
//
// Principles of operation: ncursesw sets the terminal up, reads its keys and
// knows what it can do (colours, alternate screen). The frames are our own:
// screen memory (CP437 characters and BIOS attributes) goes out as one write
// of ECMA-48 sequences per frame, only the cells that changed since the last
// frame, with a scroll of the output window where the rows moved up, at most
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

namespace platform {

class Terminal {
public:
    // Starts full-screen mode; fails with a message when standard input or
    // output is no terminal.
    bool start(bool monochrome, std::string& error);
    bool running() const { return running_; }
    bool hasColours() const { return colours_ > 0; }

    void pumpKeys(std::deque<std::uint8_t>& keys, bool& breakRequested);
    // Draws what changed; when the frame-rate limit holds a frame back, gives
    // the moment it is due (else INT64_MAX).
    std::int64_t present(const std::uint8_t* screen, int cursorColumn, int cursorRow, bool monochrome, bool force,
                         std::int64_t now);
    static constexpr std::int64_t kNoFrame = INT64_MAX;
    void stop(const std::uint8_t* screen, int cursorColumn, int cursorRow, bool monochrome);

private:
    void draw(const std::uint8_t* screen, bool monochrome, std::string& out);
    int scrolledRows(const std::uint8_t* screen) const;
    void drawTooSmall();
    void send(const std::string& text);

    bool running_ = false;
    std::FILE* output_ = nullptr;
    int colours_ = 0;  // 0 none, 8 or 16
    bool utf8_ = true;  // the locale can show the box-drawing characters
    bool fits_ = true;
    bool valid_ = false;  // shown_ holds what the terminal shows
    std::array<std::uint8_t, 80 * 25 * 2> shown_{};
    std::int64_t lastFrame_ = INT64_MIN / 2;
    int cursorColumn_ = -1, cursorRow_ = -1;
};

}  // namespace platform
