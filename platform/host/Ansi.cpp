#include "platform/host/Ansi.h"

#include "platform/Platform.h"
#include "platform/host/Cp437.h"

namespace platform {

// BIOS colour order (bit 0 blue, bit 2 red) to ANSI order (bit 0 red).
int ansiColour(int bios) { return (bios & 0x0A) | (bios & 1) << 2 | (bios & 4) >> 2; }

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

// The SGR sequence of a BIOS attribute: colours in ANSI order, the bright
// foregrounds as 90-97 on a terminal with 16 colours and as bold on one with
// 8; without colours (or on a monochrome adapter) bold and reverse.
std::string sgr(std::uint8_t attribute, bool monochrome, int colours) {
    std::string s = "\x1b[0";
    if (colours == 0 || monochrome) {
        if (attribute & 0x08) s += ";1";
        if (attribute & 0x70) s += ";7";
        else if ((attribute & 0x07) == 0x01) s += ";4";  // the MDA's underline attribute
    } else {
        const int fg = ansiColour(attribute & 0x0F), bg = ansiColour(attribute >> 4 & 0x07);
        if (fg >= 8 && colours < 16) s += ";1";
        const int code = fg >= 8 ? (colours < 16 ? 30 + fg - 8 : 90 + fg - 8) : 30 + fg;
        s += ";" + std::to_string(code) + ";" + std::to_string(40 + bg);
    }
    return s + "m";
}

int blankLook(std::uint8_t attribute, bool monochrome, int colours) {
    if (colours == 0 || monochrome) {
        // In reverse video the blank takes the foreground, bold or not.
        if (attribute & 0x70) return attribute & 0x08 ? 2 : 1;
        return (attribute & 0x07) == 0x01 ? -1 : 0;
    }
    return ansiColour(attribute >> 4 & 0x07);
}

std::string plainSgr(std::uint8_t attribute) {
    // Light grey on black is the terminal's own default; other attributes
    // give their foreground, and a background only where it is not black.
    if (attribute == 0x07) return "\x1b[0m";
    const int fg = ansiColour(attribute & 0x0F), bg = ansiColour(attribute >> 4 & 0x07);
    std::string s = "\x1b[0;" + std::to_string(fg >= 8 ? 90 + fg - 8 : 30 + fg);
    if (bg) s += ";" + std::to_string(40 + bg);
    return s + "m";
}

std::string screenDump(const std::uint8_t* screen, bool monochrome, int colours) {
    std::string out;
    for (int row = 0; row < screenRows; ++row) {
        int last = -1;
        for (int col = 0; col < screenColumns; ++col) {
            const std::uint8_t* cell = screen + (row * screenColumns + col) * 2;
            if (cell[1] != last) {
                out += sgr(cell[1], monochrome, colours);
                last = cell[1];
            }
            utf8(out, kCp437ToUnicode[cell[0]]);
        }
        out += row + 1 < screenRows ? "\x1b[0m\r\n" : "\x1b[0m";
    }
    return out;
}

}  // namespace platform
