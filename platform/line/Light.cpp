/*
 * Keeps the marks ordered and apart by merging them on entry, so lookups can binary-search for the
 * first mark still unfinished.
 */
#include "platform/line/Light.h"

#include <algorithm>

namespace platform {

void Light::mark(std::int64_t from, std::int64_t to) {
    if (to <= from) return;
    if (!marks_.empty() && from <= marks_.back().to) {
        marks_.back().to = std::max(marks_.back().to, to);
        return;
    }
    marks_.push_back({from, to});
}

std::deque<Light::Mark>::const_iterator Light::after(std::int64_t t) const {
    // Ends rise from mark to mark, which the search needs; a mark ending exactly at `t` counts as
    // over.
    return std::partition_point(marks_.begin(), marks_.end(), [t](const Mark& m) { return m.to <= t; });
}

bool Light::lit(std::int64_t t) const {
    const auto m = after(t);
    return m != marks_.end() && m->from <= t;
}

std::optional<std::int64_t> Light::nextOn(std::int64_t from) const {
    auto m = after(from);
    if (m != marks_.end() && m->from < from) ++m;  // under way: the next one
    if (m == marks_.end()) return std::nullopt;
    return m->from;
}

// A mark ending exactly at `t` stays, so light continuing from there still lengthens it.
void Light::forget(std::int64_t t) {
    while (!marks_.empty() && marks_.front().to < t) marks_.pop_front();
}

}  // namespace platform
