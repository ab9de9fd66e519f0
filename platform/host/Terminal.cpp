#include "platform/host/Terminal.h"

#include <curses.h>
#include <term.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <csignal>
#include <cstring>
#include <langinfo.h>

#include "platform/host/Ansi.h"
#include "platform/host/Cp437.h"
#include "platform/host/KeyMap.h"
#include "platform/host/Output.h"
#include "platform/host/Signals.h"

namespace platform {

namespace {
constexpr int kColumns = 80, kRows = 25;

// What a fatal signal's handler needs to give the terminal back without
// ncurses: the modes it had, and the sequence that leaves full-screen mode.
struct termios gSavedModes;
bool gHaveSavedModes = false;
char gLeave[64];
std::size_t gLeaveLength = 0;

void emergencyRestore() {
    if (gLeaveLength) [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, gLeave, gLeaveLength);
    if (gHaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
}

// Runs once ncurses knows the terminal; the modes were saved before it
// changed them.
void prepareEmergency() {
    std::string leave = "\x1b[0m\x1b[?25h";
    const char* rmcup = tigetstr(const_cast<char*>("rmcup"));
    if (rmcup && rmcup != reinterpret_cast<char*>(-1)) leave += rmcup;
    leave += "\r\n";
    gLeaveLength = std::min(leave.size(), sizeof gLeave);
    std::memcpy(gLeave, leave.data(), gLeaveLength);
    onEmergency(emergencyRestore);
}

bool writableNow(int fd) {
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
}

void appendNumber(std::string& out, int n) {
    char digits[12];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

void moveTo(std::string& out, int row, int column) {
    out += "\x1b[";
    appendNumber(out, row + 1);
    out += ';';
    appendNumber(out, column + 1);
    out += 'H';
}

constexpr std::size_t kRowBytes = kColumns * 2;

// A row's fingerprint: rows with different ones differ, rows with the same
// one are compared in full.
std::uint64_t rowHash(const std::uint8_t* row) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < kRowBytes; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, row + i, 8);
        h = (h ^ word) * 0x100000001b3ull;
        h ^= h >> 29;
    }
    return h;
}
}  // namespace

bool Terminal::start(bool monochrome, std::string& error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "the full screen needs a terminal on standard input and output; for a pipe or a file use --plain";
        return false;
    }
    std::setlocale(LC_ALL, "");
    gHaveSavedModes = tcgetattr(STDIN_FILENO, &gSavedModes) == 0;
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
    prepareEmergency();
    send("\x1b[22;2t");  // keep the window title, to put it back at the end
    running_ = true;
    return true;
}

void Terminal::send(const std::string& text) {
    writeAll(STDOUT_FILENO, text.data(), text.size(), nullptr);
}

void Terminal::drawTooSmall() {
    send(std::string("\x1b[0m\x1b[H\x1b[2J") +
         (utf8_ ? "Infrarot-Spion braucht ein Terminal von 80 × 25 Zeichen.\r\n"
                  "Bitte das Fenster vergrößern – die Aufzeichnung läuft weiter."
                : "Infrarot-Spion braucht ein Terminal von 80 x 25 Zeichen.\r\n"
                  "Bitte das Fenster vergroessern - die Aufzeichnung laeuft weiter."));
}

Scroll scrolledBand(const std::uint8_t* screen, const std::uint8_t* shown) {
    // Any band of rows may have moved up (an output window that scrolled):
    // for each shift, the longest run of rows that show what the terminal
    // showed that many rows lower, counting only rows that changed (those
    // are what the scroll saves sending again).
    std::array<std::uint64_t, kRows> now{}, before{};
    for (int r = 0; r < kRows; ++r) {
        now[r] = rowHash(screen + r * kRowBytes);
        before[r] = rowHash(shown + r * kRowBytes);
    }
    const auto same = [&](int n, int b) {
        return now[n] == before[b] && std::memcmp(screen + n * kRowBytes, shown + b * kRowBytes, kRowBytes) == 0;
    };
    std::array<bool, kRows> changed{};
    for (int r = 0; r < kRows; ++r) changed[r] = !same(r, r);
    Scroll best;
    int bestSaved = 0;
    for (int k = 1; k < kRows - 1; ++k) {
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

void Terminal::draw(const std::uint8_t* screen, bool monochrome, std::string& out) {
    if (valid_) {
        if (const Scroll band = scrolledBand(screen, shown_.data()); band.shift) {
            // Scroll the band on the terminal, and the copy of what it shows.
            const int k = band.shift;
            out += "\x1b[0m\x1b[";
            appendNumber(out, band.top + 1);
            out += ';';
            appendNumber(out, band.bottom + 1);
            out += 'r';
            moveTo(out, band.bottom, 0);
            out.append(static_cast<std::size_t>(k), '\n');
            out += "\x1b[r";
            std::memmove(shown_.data() + band.top * kRowBytes, shown_.data() + (band.top + k) * kRowBytes,
                         (band.bottom + 1 - band.top - k) * kRowBytes);
            // No cell is 0xFF 0xFF: the rows the scroll opened are drawn anew.
            std::memset(shown_.data() + (band.bottom + 1 - k) * kRowBytes, 0xFF, k * kRowBytes);
        }
    }
    int lastAttribute = -1;
    int atRow = -1, atColumn = -1;
    for (int i = 0; i < kColumns * kRows; ++i) {
        // A row the terminal shows already is passed over whole.
        if (valid_ && i % kColumns == 0 && std::memcmp(screen + i * 2, shown_.data() + i * 2, kRowBytes) == 0) {
            i += kColumns - 1;
            continue;
        }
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
    if (!running_) return kNever;
    // Within the frame interval nothing is compared; the next frame goes out
    // at the first look at the host after it, at the latest when it is over.
    if (!force && now - lastFrame_ < kFrameInterval) return lastFrame_ + kFrameInterval;
    const bool changed = !valid_ || titleChanged_ || statusChanged_ || cursorColumn != cursorColumn_ ||
                         cursorRow != cursorRow_ || std::memcmp(screen, shown_.data(), shown_.size()) != 0;
    if (!changed) return kNever;
    lastFrame_ = now;
    const bool fits = COLS >= kColumns && LINES >= kRows;
    if (!fits) {
        // Drawn again after every resize: ncurses clears the screen for it.
        if (!requestShown_) drawTooSmall();
        requestShown_ = true;
        fits_ = false;
        valid_ = false;
        // Looked at again on the next resize, not on every frame.
        std::memcpy(shown_.data(), screen, shown_.size());
        return kNever;
    }
    std::string& out = frame_;  // its room stays from frame to frame
    out.clear();
    if (!fits_) {
        fits_ = true;
        requestShown_ = false;
        out += "\x1b[0m\x1b[H\x1b[2J";
    }
    const bool full = !valid_;
    draw(screen, monochrome, out);
    if (full) statusChanged_ = titleChanged_ = true;
    drawHostWords(out);
    cursorColumn_ = cursorColumn;
    cursorRow_ = cursorRow;
    moveTo(out, cursorRow, cursorColumn);
    send(out);
    return kNever;
}

std::int64_t Terminal::frameSlot() const { return lastFrame_ + kFrameInterval; }

void Terminal::pumpKeys(std::deque<std::uint8_t>& keys, bool& breakRequested) {
    if (!running_) return;
    // Everything the terminal has, then decoded as one burst (an Esc and the
    // key behind it may be Alt and that key).
    std::vector<TerminalKey> burst;
    wint_t ch;
    for (int status; (status = get_wch(&ch)) != ERR;) {
        TerminalKey key{status == KEY_CODE_YES, static_cast<int>(ch), false};
        if (key.isKeyCode && ch == KEY_RESIZE) {
            // ncurses has cleared the screen for the new size: draw it all again.
            valid_ = false;
            requestShown_ = false;
            lastFrame_ = kLongAgo;
            continue;
        }
        burst.push_back(key);
    }
    const BurstEffects effects = biosKeysOfBurst(burst, keys);
    if (effects.breakRequested) {
        breakRequested = true;
        keys.push_back(3);
    }
    if (effects.suspend) std::raise(SIGTSTP);  // as the terminal would in cooked mode
}

void Terminal::setTitle(const std::string& title) {
    if (title == title_) return;
    title_ = title;
    titleChanged_ = true;
}

void Terminal::setStatus(const std::string& status) {
    if (status == status_) return;
    status_ = status;
    statusChanged_ = true;
}

bool Terminal::showsStatus() const { return running_ && LINES > kRows; }

void Terminal::drawHostWords(std::string& out) {
    if (titleChanged_) out += "\x1b]2;" + title_ + "\x07";
    titleChanged_ = false;
    if (statusChanged_ && showsStatus()) {
        // Row 26, as wide as the terminal: the text cut at a character.
        std::string text = status_;
        int cells = 0;
        std::size_t cut = 0;
        for (; cut < text.size(); ++cut)
            if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80 && ++cells > COLS) break;
        text.resize(cut);
        moveTo(out, kRows, 0);
        out += "\x1b[0;7m" + text + "\x1b[0m\x1b[K";
    }
    statusChanged_ = false;
}

void Terminal::suspend() {
    if (!running_) return;
    endwin();
    std::fflush(output_);
}

void Terminal::resume() {
    if (!running_) return;
    refresh();
    std::fflush(output_);
    valid_ = false;
    requestShown_ = false;
    lastFrame_ = kLongAgo;
}

void Terminal::stop(const std::uint8_t* screen, int cursorColumn, int cursorRow, bool monochrome) {
    if (!running_) return;
    running_ = false;
    if (endComing()) {
        // Ending by a signal: nothing may wait for a terminal nobody reads,
        // not even the drain before its modes are put back.
        stopBlocking(STDOUT_FILENO);
        if (!writableNow(STDOUT_FILENO)) tcflush(STDOUT_FILENO, TCOFLUSH);
    }
    send("\x1b[23;2t");  // the window title as it was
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
