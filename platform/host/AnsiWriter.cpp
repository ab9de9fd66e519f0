#include "platform/host/AnsiWriter.h"

#include <algorithm>

#include "platform/Platform.h"
#include "platform/base/WriteAll.h"
#include "platform/host/Ansi.h"
#include "platform/host/Cp437.h"

namespace platform {

namespace {
// A row or column number (a terminal has fewer than 10 000 of them), in place.
char* number(char* to, int n) {
    if (n >= 1000) *to++ = static_cast<char>('0' + n / 1000 % 10);
    if (n >= 100) *to++ = static_cast<char>('0' + n / 100 % 10);
    if (n >= 10) *to++ = static_cast<char>('0' + n / 10 % 10);
    *to++ = static_cast<char>('0' + n % 10);
    return to;
}
}  // namespace

char* AnsiWriter::room(std::size_t count) {
    if (used_ + count > out_.size()) out_.resize(std::max(2 * out_.size(), used_ + count));
    return out_.data() + used_;
}

void AnsiWriter::append(std::string_view text) {
    std::copy(text.begin(), text.end(), room(text.size()));
    used_ += text.size();
}

void AnsiWriter::setCapabilities(int colours, bool utf8) {
    utf8_ = utf8;
    for (int c = 0; c < 256; ++c) {
        std::string text;
        platform::utf8(text, utf8 ? kCp437ToUnicode[c] : asciiFallback(static_cast<std::uint8_t>(c)));
        Glyph& glyph = glyphs_[c];
        glyph.length = static_cast<std::uint8_t>(text.copy(glyph.bytes, sizeof glyph.bytes));
        for (int mono = 0; mono < 2; ++mono) {
            sgr_[mono][c] = sgr(static_cast<std::uint8_t>(c), mono, colours);
            longestSgr_ = std::max(longestSgr_, sgr_[mono][c].size());
            blankLooks_[mono].blank[c] = text == " ";
            blankLooks_[mono].look[c] =
                static_cast<std::int16_t>(blankLook(static_cast<std::uint8_t>(c), mono, colours));
        }
    }
}

void AnsiWriter::control(int first, int second, char final) {
    // Written in place: a cursor motion, one of these, goes out before
    // nearly every run.
    char* const start = room(12);
    char* to = start;
    *to++ = '\x1b';
    *to++ = '[';
    to = number(to, first);
    *to++ = ';';
    to = number(to, second);
    *to++ = final;
    used_ += static_cast<std::size_t>(to - start);
}

void AnsiWriter::moveTo(int row, int column) {
    control(row + 1, column + 1, 'H');
    atRow_ = row;
    atColumn_ = column;
}

void AnsiWriter::beginFrame(bool monochrome) {
    // The other adapter gives the same attribute other colours.
    if (monochrome != monochrome_) lastAttribute_ = -1;
    monochrome_ = monochrome;
    used_ = 0;
}

void AnsiWriter::lostTrack() {
    cursorLost();
    statusRow_ = -1;
}

void AnsiWriter::cursorLost() {
    lastAttribute_ = -1;
    atRow_ = atColumn_ = -1;
}

void AnsiWriter::clear() {
    append("\x1b[0m\x1b[H\x1b[2J");
    lostTrack();
}

void AnsiWriter::scrollUp(const Scroll& band) {
    // A scrolling region of the band, line feeds at its bottom, and the
    // region back to the whole terminal (which homes the cursor).
    append("\x1b[0m");
    control(band.top + 1, band.bottom + 1, 'r');
    moveTo(band.bottom, 0);
    const auto feeds = static_cast<std::size_t>(band.shift);
    std::fill_n(room(feeds), feeds, '\n');
    used_ += feeds;
    append("\x1b[r");
    cursorLost();
}

void AnsiWriter::writeCell(int column, int row, std::uint8_t character, std::uint8_t attribute) {
    const std::uint8_t cell[2] = {character, attribute};
    writeRun(column, row, cell, 1);
}

void AnsiWriter::writeRun(int column, int row, const std::uint8_t* cells, int count) {
    if (row != atRow_ || column != atColumn_) moveTo(row, column);
    const std::array<std::string, 256>& colours = sgr_[monochrome_];
    // Room for the run at its longest (colours and a glyph for each cell),
    // filled in place; what it took is counted.
    char* const start = room(static_cast<std::size_t>(count) * (longestSgr_ + sizeof(Glyph::bytes)));
    char* to = start;
    for (const std::uint8_t* cell = cells; cell < cells + count * 2; cell += 2) {
        if (cell[1] != lastAttribute_) {
            const std::string& sgr = colours[cell[1]];
            to = std::copy(sgr.begin(), sgr.end(), to);
            lastAttribute_ = cell[1];
        }
        const Glyph& glyph = glyphs_[cell[0]];
        to[0] = glyph.bytes[0];  // all three, whatever the length: no call for a copy
        to[1] = glyph.bytes[1];
        to[2] = glyph.bytes[2];
        to += glyph.length;
    }
    used_ += static_cast<std::size_t>(to - start);
    atColumn_ = column + count;
    // Writing the last column leaves the cursor in a state that differs
    // between terminals: always move explicitly after it.
    if (atColumn_ == screenColumns) atRow_ = -1;
}

void AnsiWriter::setTitle(const std::string& title) {
    append("\x1b]2;");
    append(title);
    append("\x07");
}

void AnsiWriter::writeStatus(int row, const std::string& text) {
    // Only from the first character that differs from the line the terminal
    // shows: the line changes at its end (the count of bytes), frame by
    // frame. A character is a cell, as where the line is cut.
    std::size_t kept = 0;
    if (row == statusRow_) {
        const std::size_t both = std::min(text.size(), status_.size());
        while (kept < both && text[kept] == status_[kept]) ++kept;
        while (kept > 0 && !beginsCharacter(text[kept])) --kept;
        if (kept == text.size() && kept == status_.size()) return;
    }
    const auto column = std::count_if(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(kept), beginsCharacter);
    moveTo(row, static_cast<int>(column));
    append("\x1b[0;7m");
    append(std::string_view(text).substr(kept));
    append("\x1b[0m\x1b[K");
    status_ = text;
    statusRow_ = row;
    lastAttribute_ = -1;
    atRow_ = -1;
}

void AnsiWriter::setCaretPosition(int column, int row) {
    if (row != atRow_ || column != atColumn_) moveTo(row, column);
}

void AnsiWriter::showTooSmall() {
    clear();
    append(utf8_ ? "Infrarot-Spion braucht ein Terminal von 80 × 25 Zeichen.\r\n"
                   "Bitte das Fenster vergrößern – die Aufzeichnung läuft weiter."
                 : "Infrarot-Spion braucht ein Terminal von 80 x 25 Zeichen.\r\n"
                   "Bitte das Fenster vergroessern - die Aufzeichnung laeuft weiter.");
    atRow_ = -1;
}

void AnsiWriter::flush() {
    writeAll(fd_, out_.data(), used_, nullptr);
    used_ = 0;
}

}  // namespace platform
