#include "platform/host/RowStore.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/host/CellRuns.h"

namespace platform {

namespace {
constexpr int kColumns = RowStore::kColumns;
constexpr std::size_t kRowBytes = RowStore::kRowBytes;
// A row's bytes are operations, each a byte: below kNew, that many cells as
// in the row it is written against; kNew + n, n new cells, then their
// attribute and their n characters; kHex + n, n new bytes in hex (two
// digits and a blank each, as the hex view writes them), then their
// attribute and the n bytes: a hex row in a third of its characters.
constexpr std::uint8_t kNew = 0x80, kHex = 0xE0;
constexpr char kDigits[] = "0123456789ABCDEF";
// Cells as in the row before are passed over only from this many in a row
// on: fewer cost less as new cells of the run around them.
constexpr int kLeastAlike = 3;
constexpr std::uint8_t kBlank = ' ', kNormal = 0x07;
// A block is deflated from this many bytes on, and kept so only where
// that saves a tenth: text unlike the row two above (the protocol view on
// mixed traffic, about 3600 bytes a block). Decoded lines as the line two
// above (about 700) and hex rows (about 1900, random bytes that deflate by
// a fifth at best) are left as they are: deflating every hex block cost a
// seventh of the hex view's instructions on a fast line. A 1 KiB window and
// a small hash table: the state of it is a few KiB, and a block's rows
// repeat within a few rows.
constexpr std::size_t kPackFrom = 2048;
constexpr int kWindowBits = -10, kMemoryLevel = 2;  // raw deflate: no header

const std::array<std::uint8_t, kRowBytes>& blankRow() {
    static const auto row = [] {
        std::array<std::uint8_t, kRowBytes> cells;
        for (std::size_t i = 0; i < kRowBytes; i += 2) {
            cells[i] = kBlank;
            cells[i + 1] = kNormal;
        }
        return cells;
    }();
    return row;
}

// Whether passing over the cells from `column` on pays: enough of them are
// as before, or all that are left.
bool passOver(const std::uint8_t* row, const std::uint8_t* before, int column) {
    if (cellWord(row, column) != cellWord(before, column)) return false;
    const int alike = alikeFrom(row, before, column, kColumns);
    return alike >= kLeastAlike || column + alike == kColumns;
}

int digitValue(std::uint8_t character) {
    if (character >= '0' && character <= '9') return character - '0';
    if (character >= 'A' && character <= 'F') return character - 'A' + 10;
    return -1;
}

// How many bytes in hex, all in the attribute of the first cell, the cells
// from `column` on begin with, and their values into `out`.
int hexBytes(const std::uint8_t* row, int column, std::uint8_t* out) {
    const std::uint8_t attribute = row[column * 2 + 1];
    int count = 0;
    for (int c = column; c + 3 <= kColumns; c += 3, ++count) {
        const std::uint8_t* cells = row + c * 2;
        const int high = digitValue(cells[0]), low = digitValue(cells[2]);
        if (high < 0 || low < 0 || cells[4] != ' ') break;
        if (cells[1] != attribute || cells[3] != attribute || cells[5] != attribute) break;
        out[count] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return count;
}

// The operations of `row` against `before` into `out`; gives their length.
// This runs at every line end: the bytes are written in place, once.
std::size_t encode(const std::uint8_t* row, const std::uint8_t* before, std::uint8_t* out) {
    std::uint8_t* next = out;
    for (int column = 0; column < kColumns;) {
        const std::uint8_t attribute = row[column * 2 + 1];
        // Bytes in hex go as bytes unless the row before has all of them:
        // cells alike in part would cut them where they no longer read as
        // bytes (the hex view's rows often match the row two above by a few
        // cells).
        const int bytes = hexBytes(row, column, next + 2), alike = alikeFrom(row, before, column, kColumns);
        if (bytes >= 2 && alike < bytes * 3) {
            next[0] = static_cast<std::uint8_t>(kHex + bytes);
            next[1] = attribute;
            next += 2 + bytes;
            column += bytes * 3;
            continue;
        }
        if (alike >= kLeastAlike || (alike > 0 && column + alike == kColumns)) {
            *next++ = static_cast<std::uint8_t>(alike);
            column += alike;
            continue;
        }
        // New cells while the attribute stays and no run worth passing over begins.
        int end = column + 1;
        while (end < kColumns && row[end * 2 + 1] == attribute && !passOver(row, before, end)) ++end;
        *next++ = static_cast<std::uint8_t>(kNew + (end - column));
        *next++ = attribute;
        for (int c = column; c < end; ++c) *next++ = row[c * 2];
        column = end;
    }
    return static_cast<std::size_t>(next - out);
}

// Turns `row`, the row it was written against, into the row itself.
void decode(const std::uint8_t* bytes, std::uint8_t* row) {
    for (int column = 0; column < kColumns;) {
        const std::uint8_t op = *bytes++;
        if (op < kNew) {
            column += op;
            continue;
        }
        const std::uint8_t attribute = *bytes++;
        if (op >= kHex) {
            for (int k = 0; k < op - kHex; ++k, column += 3) {
                const std::uint8_t value = *bytes++;
                const std::uint8_t cells[6] = {static_cast<std::uint8_t>(kDigits[value >> 4]),
                                               attribute,
                                               static_cast<std::uint8_t>(kDigits[value & 15]),
                                               attribute,
                                               ' ',
                                               attribute};
                std::memcpy(row + column * 2, cells, 6);
            }
            continue;
        }
        const int count = op - kNew;
        for (int c = column; c < column + count; ++c) {
            row[c * 2] = *bytes++;
            row[c * 2 + 1] = attribute;
        }
        column += count;
    }
}
}  // namespace

void RowStore::append(const std::uint8_t* row) {
    const int index = static_cast<int>(count_ - open_.first);
    auto& twoAbove = last_[count_ % 2];
    // At most an operation, an attribute and a character a cell.
    std::array<std::uint8_t, kColumns * 3> bytes;
    const std::size_t length = encode(row, index >= 2 ? twoAbove.data() : blankRow().data(), bytes.data());
    open_.bytes.insert(open_.bytes.end(), bytes.begin(), bytes.begin() + length);
    open_.ends[index] = static_cast<std::uint16_t>(open_.bytes.size());
    std::memcpy(twoAbove.data(), row, kRowBytes);
    ++count_;
    if (index + 1 < kBlockRows) return;
    // Complete: kept in the bytes it needs; the open block keeps its room.
    Block done;
    done.first = open_.first;
    done.ends = open_.ends;
    done.packed = open_.bytes.size() >= kPackFrom && deflated(open_.bytes, done.bytes);
    if (!done.packed) done.bytes = open_.bytes;
    blocks_.push_back(std::move(done));
    open_.first = count_;
    open_.bytes.clear();
    while (!blocks_.empty() && blocks_.front().first + kBlockRows <= oldest()) blocks_.pop_front();
}

bool RowStore::deflated(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& packed) {
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    std::vector<std::uint8_t> out(deflateBound(&stream, bytes.size()));
    stream.next_in = const_cast<std::uint8_t*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const bool finished = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    deflateEnd(&stream);
    if (!finished || stream.total_out > bytes.size() * 9 / 10) return false;
    // In a vector of its own size: the one deflated into has room to spare.
    packed.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(stream.total_out));
    return true;
}

void RowStore::read(std::uint64_t number, std::uint8_t* row) const {
    const Block& block = number >= open_.first ? open_ : blocks_[(number - blocks_.front().first) / kBlockRows];
    const int index = static_cast<int>(number - block.first);
    std::memcpy(row, blankRow().data(), kRowBytes);
    std::vector<std::uint8_t> unpacked;
    if (block.packed && !inflated(block.bytes, block.ends[index], unpacked)) return;  // no memory: a blank row
    const std::uint8_t* bytes = block.packed ? unpacked.data() : block.bytes.data();
    for (int i = index % 2; i <= index; i += 2) decode(bytes + (i == 0 ? 0 : block.ends[i - 1]), row);
}

bool RowStore::inflated(const std::vector<std::uint8_t>& packed, std::size_t length, std::vector<std::uint8_t>& bytes) {
    z_stream stream{};
    if (inflateInit2(&stream, kWindowBits) != Z_OK) return false;
    bytes.resize(length);
    stream.next_in = const_cast<std::uint8_t*>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = bytes.data();
    stream.avail_out = static_cast<uInt>(length);
    inflate(&stream, Z_SYNC_FLUSH);  // as far as the bytes asked for
    inflateEnd(&stream);
    return stream.total_out == length;
}

}  // namespace platform
