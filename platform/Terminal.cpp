#include "platform/Terminal.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <langinfo.h>

#include "platform/Cp437.h"
#include "platform/KeyMap.h"

namespace platform {

namespace {
constexpr int kColumns = 80, kRows = 25;
constexpr std::int64_t kFrameInterval = 16'000'000;  // about 60 frames a second

// BIOS colour order (bit 0 blue, bit 2 red) to ANSI order (bit 0 red).
int ansiColour(int bios) { return (bios & 0x0A) | (bios & 1) << 2 | (bios & 4) >> 2; }

// Colour pair numbers: pair 0 is fixed as white on black, so that
// combination and black on black swap places.
short pairNumber(int foreground, int background, int foregrounds) {
    int n = background * foregrounds + foreground;
    if (n == 7) n = 0;
    else if (n == 0) n = 7;
    return static_cast<short>(n);
}

// For a terminal whose locale is not UTF-8: frames as ASCII lines, letters
// without their accents, everything else as a dot.
char32_t asciiFallback(std::uint8_t code) {
    const char32_t c = kCp437ToUnicode[code];
    if (c >= 0x20 && c < 0x7F) return c;
    if (c >= 0x2550 && c <= 0x256C) return (c == 0x2550) ? '=' : (c == 0x2551) ? '|' : '+';
    if (c >= 0x2500 && c <= 0x254B) return (c == 0x2500) ? '-' : (c == 0x2502) ? '|' : '+';
    static const char32_t letters[][2] = {{0xE4, 'a'}, {0xF6, 'o'}, {0xFC, 'u'}, {0xC4, 'A'}, {0xD6, 'O'},
                                          {0xDC, 'U'}, {0xDF, 's'}, {0xE9, 'e'}, {0xE8, 'e'}, {0xE0, 'a'}};
    for (const auto& l : letters)
        if (l[0] == c) return l[1];
    return code == 0 ? ' ' : '.';
}

void utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string sgr(std::uint8_t attribute, bool monochrome, bool colours) {
    std::string s = "\x1b[0";
    if (!colours || monochrome) {
        if (attribute & 0x08) s += ";1";
        if (attribute & 0x70) s += ";7";
    } else {
        const int fg = ansiColour(attribute & 0x0F), bg = ansiColour(attribute >> 4 & 0x07);
        s += ";" + std::to_string(fg >= 8 ? 90 + fg - 8 : 30 + fg) + ";" + std::to_string(40 + bg);
    }
    return s + "m";
}
}  // namespace

std::string screenDump(const std::uint8_t* screen, bool monochrome, bool colours) {
    std::string out;
    for (int row = 0; row < kRows; ++row) {
        int last = -1;
        for (int col = 0; col < kColumns; ++col) {
            const std::uint8_t* cell = screen + (row * kColumns + col) * 2;
            if (cell[1] != last) {
                out += sgr(cell[1], monochrome, colours);
                last = cell[1];
            }
            utf8(out, kCp437ToUnicode[cell[0]]);
        }
        out += row + 1 < kRows ? "\x1b[0m\r\n" : "\x1b[0m";
    }
    return out;
}

bool Terminal::start(bool monochrome, std::string& error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "standard input and output must be a terminal for the full screen";
        return false;
    }
    std::setlocale(LC_ALL, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    set_escdelay(25);
    if (!initscr()) {
        error = "cannot start the terminal (is TERM set?)";
        return false;
    }
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    if (!monochrome && has_colors() && start_color() == OK) {
        colours_ = (COLORS >= 16 && COLOR_PAIRS >= 128) ? 16 : 8;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < colours_; ++fg) {
                const short pair = pairNumber(fg, bg, colours_);
                if (pair != 0) init_pair(pair, static_cast<short>(ansiColour(fg)), static_cast<short>(ansiColour(bg)));
            }
    }
    running_ = true;
    return true;
}

unsigned Terminal::cellAttributes(std::uint8_t attribute, bool monochrome, short& pair) const {
    pair = 0;
    if (colours_ == 0 || monochrome) {
        unsigned a = A_NORMAL;
        if (attribute & 0x08) a |= A_BOLD;
        if (attribute & 0x70) a |= A_REVERSE;
        else if ((attribute & 0x07) == 0x01) a |= A_UNDERLINE;  // the MDA's underline attribute
        return a;
    }
    const int fg = attribute & 0x0F, bg = attribute >> 4 & 0x07;
    if (colours_ == 16) {
        pair = pairNumber(fg, bg, 16);
        return A_NORMAL;
    }
    pair = pairNumber(fg & 7, bg, 8);
    return (fg & 8) ? A_BOLD : A_NORMAL;
}

void Terminal::drawTooSmall() {
    erase();
    const char* text = "Infrarot-Spion braucht ein Terminal von 80 x 25 Zeichen.";
    mvaddnstr(0, 0, text, COLS);
    mvaddnstr(1, 0, "Bitte das Fenster vergroessern - die Aufzeichnung laeuft weiter.", COLS);
    refresh();
}

void Terminal::draw(const std::uint8_t* screen, bool monochrome) {
    for (int i = 0; i < kColumns * kRows; ++i) {
        const std::uint8_t* cell = screen + i * 2;
        if (valid_ && cell[0] == shown_[i * 2] && cell[1] == shown_[i * 2 + 1]) continue;
        short pair;
        const unsigned attributes = cellAttributes(cell[1], monochrome, pair);
        wchar_t text[2] = {static_cast<wchar_t>(utf8_ ? kCp437ToUnicode[cell[0]] : asciiFallback(cell[0])), 0};
        cchar_t c;
        setcchar(&c, text, attributes, pair, nullptr);
        mvadd_wch(i / kColumns, i % kColumns, &c);
    }
    std::memcpy(shown_.data(), screen, shown_.size());
    valid_ = true;
}

void Terminal::present(const std::uint8_t* screen, int cursorColumn, int cursorRow, bool monochrome, bool force,
                       std::int64_t now) {
    if (!running_) return;
    if (!force && now - lastFrame_ < kFrameInterval) return;
    lastFrame_ = now;
    const bool fits = COLS >= kColumns && LINES >= kRows;
    if (!fits) {
        if (fits_) drawTooSmall();
        fits_ = false;
        valid_ = false;
        return;
    }
    if (!fits_) {
        fits_ = true;
        clear();
    }
    draw(screen, monochrome);
    move(cursorRow, cursorColumn);
    refresh();
}

void Terminal::pumpKeys(std::deque<std::uint8_t>& keys, bool& breakRequested) {
    if (!running_) return;
    wint_t ch;
    for (int status; (status = get_wch(&ch)) != ERR;) {
        TerminalKey key{status == KEY_CODE_YES, static_cast<int>(ch), false};
        if (key.isKeyCode && ch == KEY_RESIZE) {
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
    // With an alternate screen the terminal now shows what it showed before
    // the start; print the last screen so that it stays visible.
    const char* leave = tigetstr(const_cast<char*>("rmcup"));
    if (leave && leave != reinterpret_cast<char*>(-1)) {
        std::string text = screenDump(screen, monochrome, colours_ > 0);
        // The cursor goes back to where the program left it, as on the PC.
        text += "\r";
        if (cursorRow < kRows - 1) text += "\x1b[" + std::to_string(kRows - 1 - cursorRow) + "A";
        if (cursorColumn > 0) text += "\x1b[" + std::to_string(cursorColumn) + "C";
        [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    }
}

}  // namespace platform
