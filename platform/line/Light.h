// The light on an infrared line, on the machine's clock: the marks (light
// on, a 0 bit for a UART) and the darkness between them (the idle line, a 1
// bit).
//
// Principles of operation: marks are added in time order; one that begins
// where the last ends (or before) lengthens it, so marks never touch and
// between two of them it is dark. How far the light is known says where a
// receiver must stop deciding: a live source knows it only up to what its
// device has reported. Marks long past are forgotten.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/base/Clock.h"

namespace platform {

class Light {
public:
    // Light on from `from` to `to` (to > from; from not before the last
    // mark's start).
    void mark(std::int64_t from, std::int64_t to);
    // Whether the light is on at `t`.
    bool lit(std::int64_t t) const;
    // Where light first comes on at or after `from` after darkness: the
    // first mark that begins at or after it (one under way at `from` does
    // not count: a receiver needs the line idle before a start bit).
    std::optional<std::int64_t> nextOn(std::int64_t from) const;
    // The end of the last mark, or kLongAgo.
    std::int64_t end() const { return marks_.empty() ? kLongAgo : marks_.back().to; }
    // The light is known (dark where no mark is) up to `t`.
    void knownUntil(std::int64_t t) {
        if (t > known_) known_ = t;
    }
    std::int64_t known() const { return known_; }
    // Marks that ended before `t` are no longer needed.
    void forget(std::int64_t t);
    void clear() { marks_.clear(); }

private:
    struct Mark {
        std::int64_t from, to;
    };
    // The first mark that ends after `t`.
    std::deque<Mark>::const_iterator after(std::int64_t t) const;

    std::deque<Mark> marks_;
    std::int64_t known_ = kLongAgo;
};

}  // namespace platform
