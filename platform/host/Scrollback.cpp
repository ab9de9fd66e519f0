#include "platform/host/Scrollback.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {
constexpr std::size_t kRowBytes = screenColumns * 2;
constexpr std::uint8_t kBlank = ' ', kNormal = 0x07, kBar = 0x70;
constexpr std::uint8_t kEsc = 27, kHome = 0x47, kUp = 0x48, kPageUp = 0x49, kEnd = 0x4F, kDown = 0x50, kPageDown = 0x51;
// The program's name and version in the title line (columns 20 to 48) give
// way to how far back the view is.
constexpr int kNameColumn = 19, kNameWidth = 29;
}  // namespace

void Scrollback::write(const std::uint8_t* characters, int count, std::uint8_t attribute) {
    // Cells past the last column are dropped, not wrapped, so the index stays inside the open row.
    const int fits = std::min(count, kColumns - column_);
    std::uint8_t* cell = open_.data() + column_ * 2;
    for (int i = 0; i < fits; ++i) {
        cell[i * 2] = characters[i];
        cell[i * 2 + 1] = attribute;
    }
    column_ += fits;
}

void Scrollback::lineEnd() {
    for (int c = column_; c < kColumns; ++c) {
        open_[c * 2] = kBlank;
        open_[c * 2 + 1] = kNormal;
    }
    column_ = 0;
    rows_.append(open_.data());
}

void Scrollback::page(std::int64_t rows) {
    const std::uint64_t out = scrolledOut();
    // With 100 rows completed, 77 have scrolled out. From the live view page(-24) gives top 53;
    // page(24) then gives 77, the live position, and releases the view.
    const std::int64_t top = static_cast<std::int64_t>(held_ ? top_ : out) + rows;
    if (top >= static_cast<std::int64_t>(out)) {
        held_ = false;
        return;
    }
    // Home asks for more rows than there are, so `top` can be negative here; this limit turns it
    // into the oldest kept row.
    top_ = std::max<std::int64_t>(top, static_cast<std::int64_t>(oldest()));
    held_ = true;
}

void Scrollback::takeKeys(std::deque<std::uint8_t>& keys, std::size_t from, bool mainLoopReads) {
    std::size_t staying = from;
    for (std::size_t i = from; i < keys.size();) {
        const bool extended = keys[i] == 0 && i + 1 < keys.size();
        const std::uint8_t scan = extended ? keys[i + 1] : 0;
        bool taken = true;
        if (held_) {
            if (scan == kPageUp) page(-kWindowRows);
            else if (scan == kPageDown) page(kWindowRows);
            else if (scan == kUp) page(-1);
            else if (scan == kDown) page(1);
            else if (scan == kHome) page(-static_cast<std::int64_t>(rows_.count()));
            else {
                held_ = false;
                taken = scan == kEnd || (!extended && keys[i] == kEsc);
            }
        } else {
            // PgUp opens the view only where nothing else would take it.
            taken = scan == kPageUp && mainLoopReads && staying == 0 && scrolledOut() > 0;
            if (taken) page(-kWindowRows);
        }
        const std::size_t length = extended ? 2 : 1;
        if (!taken)
            for (std::size_t k = 0; k < length; ++k) keys[staying++] = keys[i + k];
        i += length;
    }
    keys.resize(staying);
}

void Scrollback::compose(const std::uint8_t* screen, std::uint8_t* view) {
    std::memcpy(view, screen, kRowBytes * (kWindowRows + 1));
    const std::uint64_t out = scrolledOut();
    top_ = std::max(top_, oldest());  // the oldest rows may have gone meanwhile
    if (top_ != heldTop_) {
        heldTop_ = top_;
        heldCount_ = 0;
    }
    for (int r = 0; r < kWindowRows; ++r) {
        const std::uint64_t number = top_ + r;
        std::uint8_t* row = view + (r + 1) * kRowBytes;
        if (number >= out) {
            std::memcpy(row, screen + (number - out + 1) * kRowBytes, kRowBytes);
            continue;
        }
        if (r >= heldCount_) {
            rows_.read(number, heldRows_[r].data());
            heldCount_ = r + 1;
        }
        std::memcpy(row, heldRows_[r].data(), kRowBytes);
    }
    // "▲ 240 Zeilen zurück · Ende" in CP437, where the title line names the program.
    const std::string text = "\x1E " + std::to_string(out - top_) +
                             " Zeilen zur\x81"
                             "ck \xFA Ende";
    for (int c = 0; c < kNameWidth; ++c) {
        std::uint8_t* cell = view + (kNameColumn + c) * 2;
        cell[0] = c < static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[c]) : kBlank;
        cell[1] = kBar;
    }
}

std::string Scrollback::where() const {
    if (!held_) return {};
    return "view held " + std::to_string(scrolledOut() - std::max(top_, oldest())) +
           " rows back (PgUp, PgDn; End returns)";
}

}  // namespace platform
