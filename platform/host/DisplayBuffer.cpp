#include "platform/host/DisplayBuffer.h"

#include <bit>
#include <cstring>

namespace platform {

namespace {
constexpr int kColumns = DisplayBuffer::kColumns, kRows = DisplayBuffer::kRows;
constexpr std::size_t kRowBytes = kColumns * 2;

// A row's fingerprint: rows with different ones differ, rows with the same
// one are compared in full. (Each word turned by its place, so that rows
// with the same cells in other places differ too.)
std::uint64_t rowHash(const std::uint8_t* row) {
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < kRowBytes; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, row + i, 8);
        h = std::rotl(h, 7) ^ word;
    }
    return h;
}
// A cell of a row, its character and attribute as one word.
std::uint16_t cell(const std::uint8_t* row, int column) {
    std::uint16_t word;
    std::memcpy(&word, row + column * 2, 2);
    return word;
}
}  // namespace

Scroll scrolledBand(const std::uint8_t* screen, const std::uint8_t* shown) {
    // Any band of rows may have moved up (an output window that scrolled):
    // for each shift, the longest run of rows that show what the terminal
    // showed that many rows lower, counting only rows that changed (those
    // are what the scroll saves sending again). A scroll is worth it only
    // where it saves more rows than its shift (below), so at least two: with
    // fewer rows changed there is nothing to look for.
    std::array<bool, kRows> changed{};
    int changes = 0;
    for (int r = 0; r < kRows; ++r)
        changes += changed[r] = std::memcmp(screen + r * kRowBytes, shown + r * kRowBytes, kRowBytes) != 0;
    if (changes < 2) return {};
    std::array<std::uint64_t, kRows> now{}, before{};
    for (int r = 0; r < kRows; ++r) {
        now[r] = rowHash(screen + r * kRowBytes);
        before[r] = rowHash(shown + r * kRowBytes);
    }
    const auto same = [&](int n, int b) {
        return now[n] == before[b] && std::memcmp(screen + n * kRowBytes, shown + b * kRowBytes, kRowBytes) == 0;
    };
    // Only a shift at which some changed row may show a lower one can save
    // anything.
    std::array<bool, kRows> candidate{};
    for (int n = 0; n < kRows; ++n)
        if (changed[n])
            for (int b = n + 1; b < kRows; ++b) candidate[b - n] = candidate[b - n] || now[n] == before[b];
    Scroll best;
    int bestSaved = 0;
    for (int k = 1; k < kRows - 1; ++k) {
        if (!candidate[k]) continue;
        for (int r = 0; r + k < kRows;) {
            int end = r, saved = 0;
            for (; end + k < kRows && same(end, end + k); ++end) saved += changed[end];
            if (saved > bestSaved) {
                best = {r, end - 1 + k, k};
                bestSaved = saved;
            }
            r = end > r ? end : r + 1;
        }
    }
    // Worth it when it saves more rows than it leaves to be drawn anew.
    return bestSaved > best.shift ? best : Scroll{};
}

void DisplayBuffer::terminalCleared() {
    valid_ = false;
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

void DisplayBuffer::draw(const std::uint8_t* screen) {
    if (valid_) {
        if (const Scroll band = scrolledBand(screen, shown_.data()); band.shift) {
            // Scroll the band on the terminal, and the copy of what it shows.
            const int k = band.shift;
            adapter_.scrollUp(band);
            std::memmove(shown_.data() + band.top * kRowBytes, shown_.data() + (band.top + k) * kRowBytes,
                         (band.bottom + 1 - band.top - k) * kRowBytes);
            // No cell is 0xFF 0xFF: the rows the scroll opened are drawn anew.
            std::memset(shown_.data() + (band.bottom + 1 - k) * kRowBytes, 0xFF, k * kRowBytes);
        }
    }
    for (int row = 0; row < kRows; ++row) {
        const std::uint8_t* now = screen + row * kRowBytes;
        const std::uint8_t* before = shown_.data() + row * kRowBytes;
        if (!valid_) {
            adapter_.writeRun(0, row, now, kColumns);
            continue;
        }
        // A row the terminal shows already is passed over whole.
        if (std::memcmp(now, before, kRowBytes) == 0) continue;
        std::array<bool, kColumns> changed;
        for (int column = 0; column < kColumns; ++column)
            changed[column] = cell(now, column) != cell(before, column);
        for (int column = 0; column < kColumns;) {
            if (!changed[column]) {
                ++column;
                continue;
            }
            // A run of changed cells; a short run of unchanged cells in the
            // attribute just written goes out with it: less to send than a
            // cursor motion over it (the hex view changes two cells in three).
            int end = column + 1;
            for (int next = end; next < kColumns; ++next) {
                if (changed[next]) end = next + 1;
                else if (next - end >= kWriteThrough || now[next * 2 + 1] != now[end * 2 - 1]) break;
            }
            adapter_.writeRun(column, row, now + column * 2, end - column);
            column = end;
        }
    }
    std::memcpy(shown_.data(), screen, shown_.size());
    valid_ = true;
}

std::int64_t DisplayBuffer::present(const Frame& frame, TerminalSize size, bool force, std::int64_t now) {
    const bool changed = !valid_ || titleChanged_ || statusChanged_ || frame.cursorColumn != cursorColumn_ ||
                         frame.cursorRow != cursorRow_ ||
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
    draw(frame.cells);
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
            if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80 && ++cells > size.columns) break;
        text.resize(cut);
        adapter_.writeStatus(kRows, text);
    }
    statusChanged_ = false;
}

}  // namespace platform
