// The rows the scrollback keeps, in few bytes: a full scrollback of decoded
// lines in about a tenth of their cells.
//
// Principles of operation: rows are appended whole (80 cells, character
// then attribute) and numbered from 0 in that order; the last `keep` of
// them can be read back. They are kept in blocks of kBlockRows, each row
// written as it differs from the row two above it in its block (the
// decoded view's lines alternate between master and slave, and each is
// much like the one of its kind before), the first two of a block as they
// differ from a blank row: runs of cells that are as in that row, and runs
// of new cells of one attribute each. A block that is complete is kept in
// as many bytes as it needs, deflated (zlib) where its rows took many (text
// unlike the row two above still repeats its words), and dropped once all
// its rows are older than the rows kept. A row is read back by going
// through the rows of its kind in its block from the first.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/Platform.h"

namespace platform {

class RowStore {
public:
    static constexpr int kColumns = screenColumns;
    static constexpr std::size_t kRowBytes = kColumns * 2;
    static constexpr int kBlockRows = 64;

    explicit RowStore(std::size_t keep) : keep_(keep) {}

    void append(const std::uint8_t* row);
    // Rows appended so far, and the number of the oldest still kept.
    std::uint64_t count() const { return count_; }
    std::uint64_t oldest() const { return count_ - std::min<std::uint64_t>(count_, keep_); }
    // The cells of row `number` (oldest() <= number < count()) into `row`.
    void read(std::uint64_t number, std::uint8_t* row) const;

private:
    struct Block {
        std::uint64_t first = 0;                       // number of its first row
        std::vector<std::uint8_t> bytes;               // deflated when `packed`
        std::array<std::uint16_t, kBlockRows> ends{};  // where each row's bytes end, as written
        bool packed = false;
    };
    // `bytes` deflated into `packed` where that saves a tenth.
    static bool deflated(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& packed);
    // The first `length` bytes of a deflated block into `bytes`.
    static bool inflated(const std::vector<std::uint8_t>& packed, std::size_t length, std::vector<std::uint8_t>& bytes);

    std::size_t keep_;
    std::uint64_t count_ = 0;
    std::deque<Block> blocks_;                                   // complete, oldest first
    Block open_;                                                 // the block rows are appended to
    std::array<std::array<std::uint8_t, kRowBytes>, 2> last_{};  // the last two rows, by number's parity
};

}  // namespace platform
