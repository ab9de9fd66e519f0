// What the frame model tells a terminal, a frame at a time.
//
// Principles of operation: a frame begins with beginFrame(), then come the
// changes in the order the terminal has to make them (a clear, a scroll, the
// cells, the host's words, the cursor), and flush() sends the frame in one
// go. Nothing reaches the terminal before flush(). The ANSI writer
// (AnsiWriter.h) is the adapter of a real terminal; tests record the calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform {

// Rows top..bottom (0-based) of an 80 x 25 screen moved up by `shift` rows;
// shift 0: none.
struct Scroll {
    int top = 0, bottom = 0, shift = 0;
    bool operator==(const Scroll&) const = default;
};

// Whether a byte of the host's UTF-8 words begins a character (is no
// continuation byte): the status line takes a cell for each character.
inline bool beginsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// How blank cells look on a terminal: which characters show as a blank, and
// for each attribute what a blank in it shows (-1: a blank in it has a look
// of its own, such as an underline). Two blanks of the same look may stand
// for each other.
struct BlankLooks {
    std::array<bool, 256> blank{};
    std::array<std::int16_t, 256> look{};

    bool alike(const std::uint8_t* a, const std::uint8_t* b) const {
        return blank[a[0]] && blank[b[0]] && look[a[1]] >= 0 && look[a[1]] == look[b[1]];
    }
};

class DisplayAdapter {
public:
    virtual ~DisplayAdapter() = default;

    // A frame of a colour or a monochrome adapter's screen begins. The
    // terminal is as the last frame left it, unless lostTrack() came since.
    virtual void beginFrame(bool monochrome) = 0;
    // The terminal may have been written by others (a clear, a continue):
    // where its cursor stands and which colours it uses are not known.
    virtual void lostTrack() {}
    // The whole terminal blank.
    virtual void clear() = 0;
    // The band moves up; what the rows it opens show is drawn anew.
    virtual void scrollUp(const Scroll& band) = 0;
    // How blanks look on a colour or a monochrome adapter's screen; none:
    // every cell that changed is drawn.
    virtual const BlankLooks* blankLooks(bool /*monochrome*/) const { return nullptr; }
    // One cell: a CP437 character in a BIOS attribute.
    virtual void writeCell(int column, int row, std::uint8_t character, std::uint8_t attribute) = 0;
    // `count` cells side by side from `column` on: character, attribute, ...
    virtual void writeRun(int column, int row, const std::uint8_t* cells, int count) {
        for (int i = 0; i < count; ++i) writeCell(column + i, row, cells[i * 2], cells[i * 2 + 1]);
    }
    virtual void setTitle(const std::string& title) = 0;
    // The status line on `row`, already cut to the terminal's width.
    virtual void writeStatus(int row, const std::string& text) = 0;
    virtual void setCaretPosition(int column, int row) = 0;
    // The plain request for a terminal of 80 x 25, on a blank terminal.
    virtual void showTooSmall() = 0;
    // Sends the frame.
    virtual void flush() = 0;
};

}  // namespace platform
