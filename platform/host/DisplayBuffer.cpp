#include "platform/host/DisplayBuffer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/host/CellRuns.h"

namespace platform {

namespace {
constexpr int kColumns = DisplayBuffer::kColumns, kRows = DisplayBuffer::kRows;
constexpr std::size_t kRowBytes = kColumns * 2;

// Each word turned by its place, so that rows with the same cells in other
// places differ too.
std::uint64_t rowPrint(const std::uint8_t* row) {
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < kRowBytes; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, row + i, 8);
        h = std::rotl(h, 7) ^ word;
    }
    return h;
}
// Whether two rows hold the same cells: word by word and without a call, as
// this runs for every row of every frame.
bool sameRow(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < kRowBytes; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        differ |= x ^ y;
    }
    return differ == 0;
}
}  // namespace

RowPrints rowPrints(const std::uint8_t* screen) {
    RowPrints prints;
    for (int r = 0; r < kRows; ++r) prints[r] = rowPrint(screen + r * kRowBytes);
    return prints;
}

RowDiff diffRows(const std::uint8_t* screen, const std::uint8_t* shown, const RowPrints& shownPrints) {
    RowDiff rows;
    for (int r = 0; r < kRows; ++r) {
        const std::uint8_t* row = screen + r * kRowBytes;
        rows.changed[r] = !sameRow(row, shown + r * kRowBytes);
        rows.changes += rows.changed[r];
        rows.prints[r] = rows.changed[r] ? rowPrint(row) : shownPrints[r];
    }
    return rows;
}

Scroll scrolledBand(const std::uint8_t* screen, const std::uint8_t* shown, const RowDiff& rows,
                    const RowPrints& shownPrints) {
    // Any band of rows may have moved up (an output window that scrolled):
    // for each shift, the longest run of rows that show what the terminal
    // showed that many rows lower, counting only rows that changed (those
    // are what the scroll saves sending again). A scroll is worth it only
    // where it saves more rows than its shift (below), so at least two: with
    // fewer rows changed there is nothing to look for.
    if (rows.changes < 2) return {};
    const RowPrints &now = rows.prints, &before = shownPrints;
    // A shift saves at most as many rows as there are changed rows that may
    // show the row that many lower: a shift with no more than the best band
    // so far saves is not looked at.
    std::array<int, kRows> matches{};
    for (int n = 0; n < kRows; ++n)
        if (rows.changed[n])
            for (int b = n + 1; b < kRows; ++b) matches[b - n] += now[n] == before[b];
    // Rows are matched by their prints; only the band found is then compared
    // in full (rows that differ under equal prints cost no more than a
    // scroll not taken).
    Scroll best;
    int bestSaved = 0;
    for (int k = 1; k < kRows - 1; ++k) {
        if (matches[k] <= bestSaved) continue;
        for (int r = 0; r + k < kRows;) {
            int end = r, saved = 0;
            for (; end + k < kRows && now[end] == before[end + k]; ++end) saved += rows.changed[end];
            if (saved > bestSaved) {
                best = {r, end - 1 + k, k};
                bestSaved = saved;
            }
            r = end > r ? end : r + 1;
        }
    }
    // Worth it when it saves more rows than it leaves to be drawn anew.
    if (bestSaved <= best.shift) return {};
    for (int n = best.top; n + best.shift <= best.bottom; ++n)
        if (!sameRow(screen + n * kRowBytes, shown + (n + best.shift) * kRowBytes)) return {};
    return best;
}

void DisplayBuffer::terminalCleared() {
    damageAll();
    requestShown_ = false;
    lastFrame_ = kLongAgo;
}

void DisplayBuffer::setTitle(const std::string& title) {
    if (title == title_) return;
    title_ = title;
    titleChanged_ = true;
}

void DisplayBuffer::setStatus(const std::string& status) {
    if (status == status_) return;
    status_ = status;
    statusChanged_ = true;
}

void DisplayBuffer::windowScrolled(int top, int bottom, std::uint64_t scrolls) {
    window_ = {top, bottom, 0};
    windowScrolls_ = scrolls;
}

Scroll DisplayBuffer::windowMoved(const std::uint8_t* screen, std::uint64_t scrolls) const {
    const int top = window_.top, bottom = window_.bottom;
    if (scrolls == 0 || scrolls > static_cast<std::uint64_t>(bottom - top)) return {};
    const int k = static_cast<int>(scrolls);
    // The rows from the window's top on that show what the rows k lower
    // showed (the last of them may have been written before it scrolled).
    int end = top;
    while (end + k <= bottom && sameRow(screen + end * kRowBytes, shown_.data() + (end + k) * kRowBytes)) ++end;
    // Worth it where it saves more rows than it opens (as scrolledBand
    // counts: a row that moves onto one that showed the same saves nothing).
    int saved = 0;
    for (int n = top; n < end; ++n) saved += shownPrints_[n + k] != shownPrints_[n];
    if (saved <= k) return {};
    return {top, end - 1 + k, k};
}

void DisplayBuffer::scrollShown(const Scroll& band) {
    // Scroll the band on the terminal, and the copy of what it shows.
    const int k = band.shift, moved = band.bottom + 1 - band.top - k;
    adapter_.scrollUp(band);
    std::memmove(shown_.data() + band.top * kRowBytes, shown_.data() + (band.top + k) * kRowBytes, moved * kRowBytes);
    std::copy_n(shownPrints_.begin() + band.top + k, moved, shownPrints_.begin() + band.top);
    // No cell is 0xFF 0xFF: the rows the scroll opened are drawn anew.
    std::memset(shown_.data() + (band.bottom + 1 - k) * kRowBytes, 0xFF, k * kRowBytes);
}

void DisplayBuffer::draw(const std::uint8_t* screen, bool monochrome) {
    const std::uint64_t scrolls = windowScrolls_ - windowScrollsShown_;
    windowScrollsShown_ = windowScrolls_;
    if (!valid_) {
        for (int row = 0; row < kRows; ++row) adapter_.writeRun(0, row, screen + row * kRowBytes, kColumns);
        std::memcpy(shown_.data(), screen, shown_.size());
        shownPrints_ = rowPrints(screen);
        valid_ = true;
        return;
    }
    // The monitor's window scrolled as its teletype says: that band is
    // checked alone and scrolled first, so that only the rows it opened and
    // the ones written since are looked at further (no prints of every row
    // and no search for the band).
    const Scroll told = windowMoved(screen, scrolls);
    if (told.shift) scrollShown(told);
    RowDiff rows = diffRows(screen, shown_.data(), shownPrints_);
    const Scroll band = told.shift ? Scroll{} : scrolledBand(screen, shown_.data(), rows, shownPrints_);
    if (band.shift) {
        scrollShown(band);
        // The rows that moved show what the screen shows (that is how the
        // band was found); the opened ones nothing yet.
        const int moved = band.bottom + 1 - band.top - band.shift;
        std::fill_n(rows.changed.begin() + band.top, moved, false);
        std::fill_n(rows.changed.begin() + band.bottom + 1 - band.shift, band.shift, true);
    }
    // The other rows show what the screen shows already.
    const BlankLooks* looks = adapter_.blankLooks(monochrome);
    for (int row = 0; row < kRows; ++row) {
        if (!rows.changed[row]) continue;
        drawRow(row, screen + row * kRowBytes, looks);
        std::memcpy(shown_.data() + row * kRowBytes, screen + row * kRowBytes, kRowBytes);
    }
    shownPrints_ = rows.prints;
}

void DisplayBuffer::drawRow(int row, const std::uint8_t* now, const BlankLooks* looks) {
    const std::uint8_t* before = shown_.data() + row * kRowBytes;
    // Only the cells from the first to the last that differ are looked at
    // one by one (the hex view adds a few to the end of its row).
    const int first = alikeFrom(now, before, 0, kColumns), last = differUpTo(now, before, kColumns);
    // A blank that looks as the one shown is left as it is (a blank row
    // takes the colour of the text to come, before that text comes).
    std::array<bool, kColumns> changed;
    for (int column = first; column < last; ++column)
        changed[column] = cellWord(now, column) != cellWord(before, column) &&
                          !(looks && looks->alike(now + column * 2, before + column * 2));
    for (int column = first; column < last;) {
        if (!changed[column]) {
            ++column;
            continue;
        }
        // A run of changed cells; a short run of unchanged cells in the
        // attribute just written goes out with it: less to send than a
        // cursor motion over it (the hex view changes two cells in three).
        int end = column + 1;
        for (int next = end; next < last; ++next) {
            if (changed[next]) end = next + 1;
            else if (next - end >= kWriteThrough || now[next * 2 + 1] != now[end * 2 - 1]) break;
        }
        adapter_.writeRun(column, row, now + column * 2, end - column);
        column = end;
    }
}

std::int64_t DisplayBuffer::present(const Frame& frame, TerminalSize size, bool force, std::int64_t now) {
    // The cursor's row first: the system writes where its cursor stands.
    const std::size_t cursorRow = static_cast<std::size_t>(std::clamp(frame.cursorRow, 0, kRows - 1)) * kRowBytes;
    const bool changed = !valid_ || titleChanged_ || statusChanged_ || frame.cursorColumn != cursorColumn_ ||
                         frame.cursorRow != cursorRow_ ||
                         !sameRow(frame.cells + cursorRow, shown_.data() + cursorRow) ||
                         std::memcmp(frame.cells, shown_.data(), shown_.size()) != 0;
    if (!changed) return kNever;
    // A change within the frame interval waits for the next slot; the frame
    // goes out at the first look at the host after it, at the latest when
    // it is due. A frame close behind its slot keeps the beat of the slots
    // (steady change: 30 frames a second); the first change after a quiet
    // frame goes out at once and starts the beat anew.
    const std::int64_t slot = frameSlot();
    if (!force && now < slot) return slot;
    lastFrame_ = now >= slot && now - slot < kFrameInterval / 4 ? slot : now;
    if (size.columns < kColumns || size.rows < kRows) {
        // Drawn again after every resize: the terminal is cleared for it.
        if (!requestShown_) {
            adapter_.beginFrame(frame.monochrome);
            adapter_.showTooSmall();
            adapter_.flush();
        }
        requestShown_ = true;
        fits_ = false;
        valid_ = false;
        // Looked at again on the next resize, not on every frame.
        std::memcpy(shown_.data(), frame.cells, shown_.size());
        return kNever;
    }
    adapter_.beginFrame(frame.monochrome);
    if (!fits_) {
        fits_ = true;
        requestShown_ = false;
        adapter_.clear();
    }
    const bool full = !valid_;
    draw(frame.cells, frame.monochrome);
    if (full) statusChanged_ = titleChanged_ = true;
    drawHostWords(size);
    cursorColumn_ = frame.cursorColumn;
    cursorRow_ = frame.cursorRow;
    adapter_.setCaretPosition(frame.cursorColumn, frame.cursorRow);
    adapter_.flush();
    return kNever;
}

void DisplayBuffer::drawHostWords(TerminalSize size) {
    if (titleChanged_) adapter_.setTitle(title_);
    titleChanged_ = false;
    if (statusChanged_ && showsStatus(size)) {
        // Row 26, as wide as the terminal: the text cut at a character.
        std::string text = status_;
        int cells = 0;
        std::size_t cut = 0;
        for (; cut < text.size(); ++cut)
            if (beginsCharacter(text[cut]) && ++cells > size.columns) break;
        text.resize(cut);
        adapter_.writeStatus(kRows, text);
    }
    statusChanged_ = false;
}

}  // namespace platform
