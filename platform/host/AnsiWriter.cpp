#include "platform/host/AnsiWriter.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "platform/Platform.h"
#include "platform/base/WriteAll.h"
#include "platform/host/Ansi.h"
#include "platform/host/Cp437.h"

namespace platform {

namespace {
void appendNumber(std::string& out, int n) {
    char digits[12];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}
}  // namespace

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
        }
    }
}

void AnsiWriter::moveTo(int row, int column) {
    // Made whole and appended once: a motion goes out before nearly every run.
    // (Each number stops short of the room its separator needs.)
    char motion[26] = "\x1b[";
    char* to = std::to_chars(motion + 2, std::end(motion) - 2, row + 1).ptr;
    *to++ = ';';
    to = std::to_chars(to, std::end(motion) - 1, column + 1).ptr;
    *to++ = 'H';
    out_.append(motion, to);
    atRow_ = row;
    atColumn_ = column;
}

void AnsiWriter::beginFrame(bool monochrome) {
    // The other adapter gives the same attribute other colours.
    if (monochrome != monochrome_) lastAttribute_ = -1;
    monochrome_ = monochrome;
    out_.clear();
}

void AnsiWriter::lostTrack() {
    lastAttribute_ = -1;
    atRow_ = atColumn_ = -1;
}

void AnsiWriter::clear() {
    out_ += "\x1b[0m\x1b[H\x1b[2J";
    lostTrack();
}

void AnsiWriter::scrollUp(const Scroll& band) {
    // A scrolling region of the band, line feeds at its bottom, and the
    // region back to the whole terminal (which homes the cursor).
    out_ += "\x1b[0m\x1b[";
    appendNumber(out_, band.top + 1);
    out_ += ';';
    appendNumber(out_, band.bottom + 1);
    out_ += 'r';
    moveTo(band.bottom, 0);
    out_.append(static_cast<std::size_t>(band.shift), '\n');
    out_ += "\x1b[r";
    lostTrack();
}

void AnsiWriter::writeCell(int column, int row, std::uint8_t character, std::uint8_t attribute) {
    const std::uint8_t cell[2] = {character, attribute};
    writeRun(column, row, cell, 1);
}

void AnsiWriter::writeRun(int column, int row, const std::uint8_t* cells, int count) {
    if (row != atRow_ || column != atColumn_) moveTo(row, column);
    const std::array<std::string, 256>& colours = sgr_[monochrome_];
    // Room for the run at its longest (colours and a glyph for each cell),
    // filled in place and cut to what it took.
    const std::size_t start = out_.size();
    out_.resize(start + static_cast<std::size_t>(count) * (longestSgr_ + sizeof(Glyph::bytes)));
    char* to = out_.data() + start;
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
    out_.resize(static_cast<std::size_t>(to - out_.data()));
    atColumn_ = column + count;
    // Writing the last column leaves the cursor in a state that differs
    // between terminals: always move explicitly after it.
    if (atColumn_ == screenColumns) atRow_ = -1;
}

void AnsiWriter::setTitle(const std::string& title) { out_ += "\x1b]2;" + title + "\x07"; }

void AnsiWriter::writeStatus(int row, const std::string& text) {
    moveTo(row, 0);
    out_ += "\x1b[0;7m" + text + "\x1b[0m\x1b[K";
    lastAttribute_ = -1;
    atRow_ = -1;
}

void AnsiWriter::setCaretPosition(int column, int row) {
    if (row != atRow_ || column != atColumn_) moveTo(row, column);
}

void AnsiWriter::showTooSmall() {
    clear();
    out_ += utf8_ ? "Infrarot-Spion braucht ein Terminal von 80 × 25 Zeichen.\r\n"
                    "Bitte das Fenster vergrößern – die Aufzeichnung läuft weiter."
                  : "Infrarot-Spion braucht ein Terminal von 80 x 25 Zeichen.\r\n"
                    "Bitte das Fenster vergroessern - die Aufzeichnung laeuft weiter.";
    atRow_ = -1;
}

void AnsiWriter::flush() {
    writeAll(fd_, out_.data(), out_.size(), nullptr);
    out_.clear();
}

}  // namespace platform
