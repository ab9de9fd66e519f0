// The rows that scrolled out of the monitor's window, and the held view that
// pages back through them (full screen: PgUp, PgDn, the cursor keys, Home;
// End or Esc returns).
//
// Principles of operation: the console hands the teletype every cell it
// writes into the monitor's window (rows 2 to 25) and every line end; each
// line end completes one row of the window, so the rows come in the order
// they scroll, and from the 24th line end on each one scrolls the window's
// top row out. The last kLimit of those are kept, in a few bytes each
// (RowStore.h). The view is held on rows by their number since the start, so
// it stays where it is while the line goes on being received (and recorded)
// below it; the window's own rows are shown from screen memory. The keys are the host's only while the main loop
// would read them and do nothing with them: the cursor stands in the
// monitor's window (the help window and the setup dialog park it in row 1
// while they wait for a key, and the setup dialog names every extended key)
// and no key is waiting for the system before them. While the view is held,
// any other key returns to the live view and goes on to the system, so
// Alt-H, Alt-S and Alt-X work as ever. The system's screen is never
// changed: the held view is a frame of its own, with the title line saying
// how far back it is.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/host/RowStore.h"
#include "platform/pc/Machine.h"

namespace platform {

class Scrollback : public Teletype {
public:
    static constexpr std::size_t kLimit = 10000;  // rows kept

    // The rows still in the window are kept too: they are the next to go.
    explicit Scrollback(std::size_t limit = kLimit) : rows_(limit + kWindowRows) {}

    void write(const std::uint8_t* characters, int count, std::uint8_t attribute) override;
    void lineEnd() override;
    void flush() override {}

    // Takes the keys from `keys[from]` on that page the view (the others stay,
    // in order); `mainLoopReads`: the cursor stands in the monitor's window.
    void takeKeys(std::deque<std::uint8_t>& keys, std::size_t from, bool mainLoopReads);
    bool held() const { return held_; }
    // Back to the live view (a window opened over it).
    void release() { held_ = false; }
    // The held view of `screen` (the whole screen's cells) into `view`.
    void compose(const std::uint8_t* screen, std::uint8_t* view);
    // "rows 120-143 of 5000" while held, else empty.
    std::string where() const;
    // The monitor's window on the screen, and the rows scrolled out of it
    // since the start (each line end from the window's last row on).
    static constexpr int kWindowTop = 1, kWindowBottom = screenRows - 1;
    std::uint64_t scrolledOut() const { return rows_.count() < kWindowRows ? 0 : rows_.count() - (kWindowRows - 1); }

private:
    // The monitor's window: every row below the title line.
    static constexpr int kColumns = screenColumns, kWindowRows = screenRows - 1;
    using Row = std::array<std::uint8_t, kColumns * 2>;

    std::uint64_t oldest() const { return rows_.oldest(); }
    void page(std::int64_t rows);

    RowStore rows_;  // the rows completed since the start, the last ones kept
    Row open_{};
    // The kept rows the held view shows, read from the store once (a row's
    // cells never change): rows heldTop_ to heldTop_ + heldCount_ - 1.
    std::array<Row, kWindowRows> heldRows_{};
    std::uint64_t heldTop_ = 0;
    int heldCount_ = 0;
    int column_ = 0;
    bool held_ = false;
    std::uint64_t top_ = 0;  // number of the held view's top row
};

}  // namespace platform
