#include "platform/Terminal.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <langinfo.h>

#include "platform/Ansi.h"
#include "platform/Cp437.h"
#include "platform/KeyMap.h"

namespace platform {

namespace {
constexpr int kColumns = 80, kRows = 25;
constexpr std::int64_t kFrameInterval = 16'000'000;  // about 60 frames a second

void moveTo(std::string& out, int row, int column) {
    out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}
}  // namespace

bool Terminal::start(bool monochrome, std::string& error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "the full screen needs a terminal on standard input and output; for a pipe or a file use --plain";
        return false;
    }
    std::setlocale(LC_ALL, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    set_escdelay(25);
    // A fully buffered stream of our own: ncurses then sends a frame in a
    // few large writes instead of one small write per changed run of cells.
    output_ = fdopen(dup(STDOUT_FILENO), "w");
    if (output_) setvbuf(output_, nullptr, _IOFBF, 1 << 16);
    if (!output_ || !newterm(nullptr, output_, stdin)) {
        error = "cannot start the terminal (is TERM set to a known terminal?)";
        return false;
    }
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    if (!monochrome && has_colors()) colours_ = COLORS >= 16 ? 16 : 8;
    // ncurses clears the screen once; from then on the frames below are the
    // only output, and ncurses serves the keyboard.
    refresh();
    std::fflush(output_);
    running_ = true;
    return true;
}

void Terminal::send(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;  // the terminal went away: nothing to show it on
        }
        done += static_cast<std::size_t>(n);
    }
}

void Terminal::drawTooSmall() {
    send(std::string("\x1b[0m\x1b[H\x1b[2J") +
         (utf8_ ? "Infrarot-Spion braucht ein Terminal von 80 × 25 Zeichen.\r\n"
                  "Bitte das Fenster vergrößern – die Aufzeichnung läuft weiter."
                : "Infrarot-Spion braucht ein Terminal von 80 x 25 Zeichen.\r\n"
                  "Bitte das Fenster vergroessern - die Aufzeichnung laeuft weiter."));
}

int Terminal::scrolledRows(const std::uint8_t* screen) const {
    // The output window (rows 2 to 25) is what scrolls: find the shift that
    // makes the most of its old rows reappear higher up.
    constexpr std::size_t row = kColumns * 2;
    int best = 0, bestMatches = 0;
    for (int k = 1; k < kRows - 2; ++k) {
        int matches = 0;
        for (int r = 1; r + k < kRows; ++r)
            matches += std::memcmp(screen + r * row, shown_.data() + (r + k) * row, row) == 0;
        if (matches > bestMatches) {
            best = k;
            bestMatches = matches;
        }
    }
    return bestMatches * 2 > kRows - 1 - best ? best : 0;
}

void Terminal::draw(const std::uint8_t* screen, bool monochrome, std::string& out) {
    constexpr std::size_t row = kColumns * 2;
    if (valid_) {
        if (const int k = scrolledRows(screen)) {
            // Scroll rows 2 to 25 on the terminal, and the copy of what it shows.
            out += "\x1b[0m\x1b[2;25r\x1b[25;1H";
            out.append(static_cast<std::size_t>(k), '\n');
            out += "\x1b[r";
            std::memmove(shown_.data() + row, shown_.data() + (1 + k) * row, (kRows - 1 - k) * row);
            std::memset(shown_.data() + (kRows - k) * row, 0xFF, k * row);  // no cell is 0xFF 0xFF
        }
    }
    int lastAttribute = -1;
    int atRow = -1, atColumn = -1;
    for (int i = 0; i < kColumns * kRows; ++i) {
        const std::uint8_t* cell = screen + i * 2;
        if (valid_ && cell[0] == shown_[i * 2] && cell[1] == shown_[i * 2 + 1]) continue;
        const int r = i / kColumns, c = i % kColumns;
        if (r != atRow || c != atColumn) moveTo(out, r, c);
        if (cell[1] != lastAttribute) {
            out += sgr(cell[1], monochrome, colours_);
            lastAttribute = cell[1];
        }
        utf8(out, utf8_ ? kCp437ToUnicode[cell[0]] : asciiFallback(cell[0]));
        atRow = r;
        atColumn = c + 1;
        // Writing the last column leaves the cursor in a state that differs
        // between terminals: always move explicitly after it.
        if (atColumn == kColumns) atRow = -1;
    }
    std::memcpy(shown_.data(), screen, shown_.size());
    valid_ = true;
}

std::int64_t Terminal::present(const std::uint8_t* screen, int cursorColumn, int cursorRow, bool monochrome,
                              bool force, std::int64_t now) {
    if (!running_) return kNoFrame;
    // Within the frame interval nothing is compared. The next frame goes out
    // at the first look at the host after the interval (while input flows,
    // that is the wake-up for the input itself); the program wakes for it
    // alone only if nothing else has come by twice the interval.
    if (!force && now - lastFrame_ < kFrameInterval) return lastFrame_ + 2 * kFrameInterval;
    const bool changed = !valid_ || cursorColumn != cursorColumn_ || cursorRow != cursorRow_ ||
                         std::memcmp(screen, shown_.data(), shown_.size()) != 0;
    if (!changed) return kNoFrame;
    lastFrame_ = now;
    const bool fits = COLS >= kColumns && LINES >= kRows;
    if (!fits) {
        if (fits_) drawTooSmall();
        fits_ = false;
        valid_ = false;
        // Looked at again on the next resize, not on every frame.
        std::memcpy(shown_.data(), screen, shown_.size());
        return kNoFrame;
    }
    std::string out;
    if (!fits_) {
        fits_ = true;
        out += "\x1b[0m\x1b[H\x1b[2J";
    }
    draw(screen, monochrome, out);
    cursorColumn_ = cursorColumn;
    cursorRow_ = cursorRow;
    moveTo(out, cursorRow, cursorColumn);
    send(out);
    return kNoFrame;
}

void Terminal::pumpKeys(std::deque<std::uint8_t>& keys, bool& breakRequested) {
    if (!running_) return;
    wint_t ch;
    for (int status; (status = get_wch(&ch)) != ERR;) {
        TerminalKey key{status == KEY_CODE_YES, static_cast<int>(ch), false};
        if (key.isKeyCode && ch == KEY_RESIZE) {
            // ncurses has cleared the screen for the new size: draw it all again.
            valid_ = false;
            lastFrame_ = INT64_MIN / 2;
            continue;
        }
        if (!key.isKeyCode && ch == 27) {
            // Esc alone, or Alt: the terminal sends the next key right behind.
            wint_t next;
            const int nextStatus = get_wch(&next);
            if (nextStatus != ERR) key = {nextStatus == KEY_CODE_YES, static_cast<int>(next), nextStatus != KEY_CODE_YES};
        }
        if (biosKeys(key, keys) == KeyEffect::Break) {
            breakRequested = true;
            keys.push_back(3);
        }
    }
}

void Terminal::stop(const std::uint8_t* screen, int cursorColumn, int cursorRow, bool monochrome) {
    if (!running_) return;
    running_ = false;
    endwin();
    std::fflush(output_);
    // With an alternate screen the terminal now shows what it showed before
    // the start; print the last screen so that it stays visible.
    const char* leave = tigetstr(const_cast<char*>("rmcup"));
    if (leave && leave != reinterpret_cast<char*>(-1)) {
        std::string text = screenDump(screen, monochrome, colours_);
        // The cursor goes back to where the program left it, as on the PC.
        text += "\r";
        if (cursorRow < kRows - 1) text += "\x1b[" + std::to_string(kRows - 1 - cursorRow) + "A";
        if (cursorColumn > 0) text += "\x1b[" + std::to_string(cursorColumn) + "C";
        send(text);
    }
}

}  // namespace platform
