#include "platform/host/AnsiWriter.h"

#include <charconv>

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

void AnsiWriter::moveTo(int row, int column) {
    out_ += "\x1b[";
    appendNumber(out_, row + 1);
    out_ += ';';
    appendNumber(out_, column + 1);
    out_ += 'H';
    atRow_ = row;
    atColumn_ = column;
}

void AnsiWriter::beginFrame(bool monochrome) {
    monochrome_ = monochrome;
    out_.clear();
    lastAttribute_ = -1;
    atRow_ = atColumn_ = -1;
}

void AnsiWriter::clear() {
    out_ += "\x1b[0m\x1b[H\x1b[2J";
    lastAttribute_ = -1;
    atRow_ = atColumn_ = -1;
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
    lastAttribute_ = -1;
    atRow_ = atColumn_ = -1;
}

void AnsiWriter::writeCell(int column, int row, std::uint8_t character, std::uint8_t attribute) {
    if (row != atRow_ || column != atColumn_) moveTo(row, column);
    if (attribute != lastAttribute_) {
        out_ += sgr(attribute, monochrome_, colours_);
        lastAttribute_ = attribute;
    }
    utf8(out_, utf8_ ? kCp437ToUnicode[character] : asciiFallback(character));
    atColumn_ = column + 1;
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

void AnsiWriter::setCaretPosition(int column, int row) { moveTo(row, column); }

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
