#include "platform/host/Terminal.h"

#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <langinfo.h>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/base/Notice.h"
#include "platform/host/Ansi.h"
#include "platform/host/KeyMap.h"
#include "platform/host/Output.h"
#include "platform/host/Signals.h"

namespace platform {

namespace {
constexpr int kRows = DisplayBuffer::kRows;

// Whether a read of the keyboard has taken its share: the bound, or one key
// more when the last is an Esc (the key behind it may make it Alt).
bool readFull(const std::vector<TerminalKey>& burst) {
    const bool escLast = !burst.empty() && !burst.back().isKeyCode && burst.back().value == 27;
    return burst.size() > Terminal::kKeysPerRead || (burst.size() == Terminal::kKeysPerRead && !escLast);
}

// What a fatal signal's handler needs to give the terminal back without
// ncurses: the modes it had (of the keyboard's and of the screen's side,
// which may be two terminals), and the sequence that leaves full-screen mode.
struct termios gSavedModes, gSavedOutputModes;
bool gHaveSavedModes = false, gHaveSavedOutputModes = false;
char gLeave[64];
std::size_t gLeaveLength = 0;

void emergencyRestore() {
    if (gLeaveLength) [[maybe_unused]]
        ssize_t n = ::write(STDOUT_FILENO, gLeave, gLeaveLength);
    if (gHaveSavedOutputModes) tcsetattr(STDOUT_FILENO, TCSANOW, &gSavedOutputModes);
    if (gHaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
}

// The frames go out as they are written. Once ncurses has turned the
// newline mapping off, the output processing has nothing left to change,
// but the kernel would still scan every byte of every frame for it (a
// quarter of what a frame's write costs). ncurses keeps the mode as its
// own, for the return from a suspend; at the end it puts back the modes it
// found.
void passOutputThrough() {
    termios modes;
    if (tcgetattr(STDOUT_FILENO, &modes) != 0 || (modes.c_oflag & (ONLCR | OCRNL | ONLRET | TABDLY)) != 0) return;
    modes.c_oflag &= ~OPOST;
    if (tcsetattr(STDOUT_FILENO, TCSANOW, &modes) == 0) def_prog_mode();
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

void send(const std::string& text) { writeAll(STDOUT_FILENO, text.data(), text.size(), nullptr); }

// Whether the terminal TERM names can show the full screen: it must be known
// here and move the cursor. Asked of terminfo before ncurses takes the
// terminal over, so a refusal leaves the terminal as it was.
bool fullScreenPossible(std::string& error) {
    const char* term = std::getenv("TERM");
    const std::string named = term && *term ? "the terminal \"" + printable(term) + "\" (TERM)" : "";
    int status = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
        error = (named.empty() ? "TERM is not set" : named + " is not known here") +
                ", so the full screen cannot be shown: set TERM to the terminal's type, or use --plain";
        return false;
    }
    const char* motion = tigetstr(const_cast<char*>("cup"));
    const bool moves = motion && motion != reinterpret_cast<char*>(-1) && !tigetflag(const_cast<char*>("hc"));
    del_curterm(cur_term);  // ncurses sets up its own
    if (!moves)
        error = (named.empty() ? "the terminal" : named) +
                " cannot move its cursor, so the full screen cannot be shown: use --plain";
    return moves;
}

bool writableNow(int fd) {
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
}
}  // namespace

Terminal::Terminal() : writer_(STDOUT_FILENO), display_(writer_) {}

bool Terminal::start(bool monochrome, std::string& error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "the full screen needs a terminal on standard input and output; for a pipe or a file use --plain";
        return false;
    }
    if (!fullScreenPossible(error)) return false;
    std::setlocale(LC_ALL, "");
    gHaveSavedModes = tcgetattr(STDIN_FILENO, &gSavedModes) == 0;
    gHaveSavedOutputModes = tcgetattr(STDOUT_FILENO, &gSavedOutputModes) == 0;
    set_escdelay(25);
    // A fully buffered stream of our own: ncurses then sends a frame in a
    // few large writes instead of one small write per changed run of cells.
    output_ = fdopen(dup(STDOUT_FILENO), "w");
    if (output_) setvbuf(output_, nullptr, _IOFBF, 1 << 16);
    // ncurses keeps three windows of the terminal's size that nothing here
    // draws into (about 170 KB on 80 x 25, more on larger ones): in its
    // filter mode they are one row high. The size is asked of the terminal
    // itself, and the screen cleared here, as ncurses then does neither.
    filter();
    if (!output_ || !newterm(nullptr, output_, stdin)) {
        error = "cannot start the terminal (is TERM set to a known terminal?); or use --plain";
        return false;
    }
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    if (!monochrome && has_colors()) colours_ = COLORS >= 16 ? 16 : 8;
    writer_.setCapabilities(colours_, std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0);
    // ncurses enters full-screen mode; from then on the frames below are
    // the only output (the first one clears the screen), and ncurses serves
    // the keyboard.
    refresh();
    std::fflush(output_);
    readSize();
    display_.terminalResized();
    passOutputThrough();
    prepareEmergency();
    send("\x1b[22;2t");  // keep the window title, to put it back at the end
    running_ = true;
    return true;
}

std::int64_t Terminal::present(const Frame& frame, bool force, std::int64_t now) {
    if (!running_) return kNever;
    return display_.present(frame, size_, force, now);
}

bool Terminal::readKeys(std::deque<std::uint8_t>& keys, bool& breakRequested) {
    if (!running_) return false;
    // What the terminal has, up to the bound, then decoded as one burst (an
    // Esc and the key behind it may be Alt and that key).
    burst_.clear();
    wint_t ch;
    for (int status; !readFull(burst_) && (status = get_wch(&ch)) != ERR;) {
        TerminalKey key{status == KEY_CODE_YES, static_cast<int>(ch), false};
        if (key.isKeyCode && ch == KEY_RESIZE) {
            redraw();
            continue;
        }
        burst_.push_back(key);
    }
    const BurstEffects effects = biosKeysOfBurst(burst_, keys);
    if (effects.breakRequested) {
        breakRequested = true;
        keys.push_back(3);
    }
    if (effects.suspend) std::raise(SIGTSTP);  // as the terminal would in cooked mode
    return readFull(burst_);
}

bool Terminal::showsStatus() const { return running_ && DisplayBuffer::showsStatus(size_); }

void Terminal::redraw() {
    readSize();
    display_.terminalResized();
}

void Terminal::readSize() {
    winsize w{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0 && w.ws_row > 0) size_ = {w.ws_col, w.ws_row};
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
    redraw();
}

void Terminal::stop(const Frame& last) {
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
        std::string text = screenDump(last.cells, last.monochrome, colours_);
        // The cursor goes back to where the program left it, as on the PC.
        text += "\r";
        if (last.cursorRow < kRows - 1) text += "\x1b[" + std::to_string(kRows - 1 - last.cursorRow) + "A";
        if (last.cursorColumn > 0) text += "\x1b[" + std::to_string(last.cursorColumn) + "C";
        send(text);
    }
}

}  // namespace platform
