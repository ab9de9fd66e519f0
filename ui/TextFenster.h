// Framed pop-up windows that save and restore what lies under them.
//
// Principles of operation: `TextFensterAuf` copies the cells a window will
// cover into a heap block (h rows of w cells, two bytes a cell, the very bytes
// of screen memory), then draws a double frame with an optional centred title
// and a blank interior. `TextFensterZu` copies the block back and frees it, so
// every covered cell is as it was. Both take screen coordinates (x, y of the
// top-left frame cell, w and h frame included) and expect the console's output
// window to be the whole screen. Bad geometry (exit code 2) and too little
// memory (exit code 3) end the program with a message.
#pragma once

#include <cstdint>
#include <string_view>

struct FensterPuffer {
    std::uint8_t* Zellen;
    std::uint16_t Groesse;  // w * h * 2
};

void TextFensterAuf(std::uint8_t x, std::uint8_t y, std::uint8_t w, std::uint8_t h, std::string_view Titel,
                    FensterPuffer& Puffer);
void TextFensterZu(std::uint8_t x, std::uint8_t y, std::uint8_t w, std::uint8_t h, FensterPuffer& Puffer);
