// The display adapter of a real terminal: a frame as one write of ECMA-48
// (ANSI) sequences.
//
// Principles of operation: the calls of a frame append to one buffer (its
// room stays from frame to frame) and flush() writes it in one go. The
// cursor is moved only where the next cell is not the one after the last;
// an attribute's colours are sent only when they change. Where the cursor
// stands and which colours are set is kept from frame to frame (nothing
// else writes to the terminal meanwhile): a frame that goes on where the
// last one ended sends no motion and no colours for it, and a status line
// only from where it differs from the one shown. Cells become UTF-8
// (or ASCII stand-ins when the locale is no UTF-8 one); attributes become
// colours as the terminal can show them (see Ansi.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/DisplayAdapter.h"

namespace platform {

class AnsiWriter : public DisplayAdapter {
public:
    explicit AnsiWriter(int fd) : fd_(fd) { setCapabilities(0, true); }
    // What the terminal can show: 0, 8 or 16 colours; UTF-8 or not.
    void setCapabilities(int colours, bool utf8);

    void beginFrame(bool monochrome) override;
    void lostTrack() override;
    void clear() override;
    void scrollUp(const Scroll& band) override;
    const BlankLooks* blankLooks(bool monochrome) const override { return &blankLooks_[monochrome]; }
    void writeCell(int column, int row, std::uint8_t character, std::uint8_t attribute) override;
    void writeRun(int column, int row, const std::uint8_t* cells, int count) override;
    void setTitle(const std::string& title) override;
    void writeStatus(int row, const std::string& text) override;
    void setCaretPosition(int column, int row) override;
    void showTooSmall() override;
    void flush() override;

private:
    void moveTo(int row, int column);
    // ESC [ first ; second final: a control sequence of two numbers.
    void control(int first, int second, char final);
    // Where the cursor stands and which colours are set are not known (the
    // rest of what the terminal shows is).
    void cursorLost();
    // Room for `count` more bytes at the end of the frame's output.
    char* room(std::size_t count);
    void append(std::string_view text);

    // A character as the terminal gets it.
    struct Glyph {
        char bytes[3];
        std::uint8_t length;
    };

    int fd_;
    bool utf8_ = true;
    bool monochrome_ = false;
    // Made once for the terminal: each character's text and each
    // attribute's colours, of a colour and of a monochrome adapter.
    std::array<Glyph, 256> glyphs_{};
    std::array<std::array<std::string, 256>, 2> sgr_;
    std::size_t longestSgr_ = 0;
    std::array<BlankLooks, 2> blankLooks_{};
    // The frame's output: its first `used_` bytes (the room beyond them is
    // kept from frame to frame and never cleared, so a run is written in
    // place).
    std::vector<char> out_;
    std::size_t used_ = 0;
    int lastAttribute_ = -1;
    int atRow_ = -1, atColumn_ = -1;  // where the terminal's cursor stands; -1: not known
    std::string status_;              // the status line the terminal shows
    int statusRow_ = -1;              // on that row; -1: none known
};

}  // namespace platform
