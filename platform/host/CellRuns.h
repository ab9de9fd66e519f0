// Where two rows of cells (character, then attribute) begin and end to
// differ, found four cells a word: the frame model and the scrollback's
// store look at every row they are handed, and rows mostly differ in a few
// places.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace platform {

// A cell's character and attribute as one word.
inline std::uint16_t cellWord(const std::uint8_t* row, int column) {
    std::uint16_t word;
    std::memcpy(&word, row + column * 2, 2);
    return word;
}

// The cells of the first differing byte of two words of four cells.
inline int cellsAlikeIn(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t differ = a ^ b;
    const int bit = std::endian::native == std::endian::little ? std::countr_zero(differ) : std::countl_zero(differ);
    return bit / 16;
}

// How many cells from `column` on (up to `columns`) are the same in `a` and `b`.
inline int alikeFrom(const std::uint8_t* a, const std::uint8_t* b, int column, int columns) {
    int end = column;
    for (; end + 4 <= columns; end += 4) {
        std::uint64_t x, y;
        std::memcpy(&x, a + end * 2, 8);
        std::memcpy(&y, b + end * 2, 8);
        if (x != y) return end + cellsAlikeIn(x, y) - column;
    }
    while (end < columns && cellWord(a, end) == cellWord(b, end)) ++end;
    return end - column;
}

// One past the last cell before `columns` in which `a` and `b` differ (0 when none does).
inline int differUpTo(const std::uint8_t* a, const std::uint8_t* b, int columns) {
    int end = columns;
    for (; end >= 4; end -= 4) {
        std::uint64_t x, y;
        std::memcpy(&x, a + (end - 4) * 2, 8);
        std::memcpy(&y, b + (end - 4) * 2, 8);
        if (x == y) continue;
        // The last differing byte, counted in memory order.
        const std::uint64_t differ = x ^ y;
        const int bit =
            std::endian::native == std::endian::little ? 63 - std::countl_zero(differ) : 63 - std::countr_zero(differ);
        return end - 4 + bit / 16 + 1;
    }
    while (end > 0 && cellWord(a, end - 1) == cellWord(b, end - 1)) --end;
    return end;
}

}  // namespace platform
