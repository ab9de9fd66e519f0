// The frame model of the full screen: what the terminal shows, and what the
// next frame has to change.
//
// Principles of operation: the buffer is handed a frame (the 80 x 25 cells,
// the cursor, the kind of adapter) and compares it with the cells the
// terminal shows. It tells its DisplayAdapter only what changed: a scroll of
// any band of rows that moved up, then the cells that still differ, the
// host's words (window title, status line) when they changed, and the
// cursor; short runs of unchanged cells between changed ones are written
// through, and a blank that looks as the one shown (see BlankLooks) counts
// as unchanged. The first change after a quiet frame goes out at once; steady
// change gives at most 30 frames a second, unless one is forced (the last
// one at the end). Whenever the terminal may show something else (a
// resize, a continue after a stop) everything is damaged and the next frame
// draws it all. On a terminal smaller than 80 x 25 the adapter shows a plain
// request for room instead, once, and the screen comes back once it fits.
// The buffer never reads the machine and knows no terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/Platform.h"
#include "platform/base/Clock.h"
#include "platform/host/DisplayAdapter.h"
#include "platform/pc/Frame.h"

namespace platform {

// The terminal's size in character cells.
struct TerminalSize {
    int columns, rows;
};

// Each row's fingerprint: rows with different ones differ, rows with the
// same one are compared in full.
using RowPrints = std::array<std::uint64_t, screenRows>;
RowPrints rowPrints(const std::uint8_t* screen);

// Which rows of a screen differ from what the terminal shows, and the
// screen's fingerprints (a row that did not change keeps the one shown, so
// only changed rows are read twice).
struct RowDiff {
    std::array<bool, screenRows> changed{};
    int changes = 0;
    RowPrints prints{};
};
RowDiff diffRows(const std::uint8_t* screen, const std::uint8_t* shown, const RowPrints& shownPrints);

// The band of `screen` that shows rows of `shown` moved up, if a scroll of it
// saves more rows than it leaves to draw anew.
Scroll scrolledBand(const std::uint8_t* screen, const std::uint8_t* shown, const RowDiff& rows,
                    const RowPrints& shownPrints);

class DisplayBuffer {
public:
    static constexpr int kColumns = screenColumns, kRows = screenRows;

    explicit DisplayBuffer(DisplayAdapter& adapter) : adapter_(adapter) {}

    // Draws what changed; when the frame-rate limit holds the frame back,
    // gives the moment it is due (else kNever).
    std::int64_t present(const Frame& frame, TerminalSize size, bool force, std::int64_t now);
    // The earliest moment the frame-rate limit lets the next frame out.
    std::int64_t frameSlot() const { return lastFrame_ + kFrameInterval; }
    // The terminal may show something else: the next frame draws everything.
    void damageAll() {
        valid_ = false;
        adapter_.lostTrack();
    }
    // The terminal was cleared (a new size, a continue): everything, the
    // request for room included, is drawn again at the next look.
    void terminalCleared();
    // The terminal has a new size, and shows what it made of the last frame:
    // the next frame clears it first and draws everything.
    void terminalResized() {
        terminalCleared();
        fits_ = false;
    }
    // The host's own words beside the PC's screen: the window title and the
    // status line under the 25 rows, shown only on a terminal with more rows.
    // Sent with the next frame when they changed.
    void setTitle(const std::string& title);
    void setStatus(const std::string& status);
    static bool showsStatus(TerminalSize size) { return size.rows > kRows; }
    // The rows `top` to `bottom` (the monitor's window) have scrolled up
    // `scrolls` times since the start, as far as their teletype saw: the
    // next frame looks whether they moved so before it compares the rest.
    void windowScrolled(int top, int bottom, std::uint64_t scrolls);

private:
    static constexpr std::size_t kRowBytes = kColumns * 2;
    // The longest run of unchanged cells written through between two
    // changed ones rather than passed by a cursor motion.
    static constexpr int kWriteThrough = 6;

    void draw(const std::uint8_t* screen, bool monochrome);
    Scroll windowMoved(const std::uint8_t* screen, std::uint64_t scrolls) const;
    void scrollShown(const Scroll& band);
    void drawRow(int row, const std::uint8_t* now, const BlankLooks* looks);
    void drawHostWords(TerminalSize size);

    DisplayAdapter& adapter_;
    bool valid_ = false;  // shown_ holds what the terminal shows
    std::array<std::uint8_t, kColumns * kRows * 2> shown_{};
    RowPrints shownPrints_{};  // of shown_, carried from frame to frame
    int cursorColumn_ = -1, cursorRow_ = -1;
    bool fits_ = true;
    bool requestShown_ = false;  // the request for room is on the terminal
    std::string title_, status_;
    bool titleChanged_ = false, statusChanged_ = false;
    std::int64_t lastFrame_ = kLongAgo;
    Scroll window_;                                             // the rows whose scrolls the host tells
    std::uint64_t windowScrolls_ = 0, windowScrollsShown_ = 0;  // told, and as the terminal shows them
};

}  // namespace platform
