// Text-mode cells as terminal text: CP437 to UTF-8 and BIOS attributes to
// ECMA-48 (ANSI) select-graphic-rendition sequences.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// BIOS colour order (bit 0 blue, bit 2 red) to ANSI order (bit 0 red).
int ansiColour(int bios);
// For a terminal whose locale is not UTF-8: frames as ASCII lines, letters
// without their accents, everything else as a dot.
char32_t asciiFallback(std::uint8_t code);
void utf8(std::string& out, char32_t c);
// The full SGR of an attribute for a terminal with `colours` (0, 8 or 16).
std::string sgr(std::uint8_t attribute, bool monochrome, int colours);
// What a blank in that SGR shows: cells of the same number look the same
// when blank; -1 where a blank shows more than its background (underlined).
int blankLook(std::uint8_t attribute, bool monochrome, int colours);
// The SGR of an attribute in a stream of plain lines.
std::string plainSgr(std::uint8_t attribute);
// The screen as 25 text lines with ANSI attributes, the cursor left at the end
// of the last one.
std::string screenDump(const std::uint8_t* screen, bool monochrome, int colours);

}  // namespace platform
