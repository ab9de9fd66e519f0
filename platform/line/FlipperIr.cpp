/*
 * Converts between a text file of infrared signals and timed light and dark intervals. Reading,
 * parse() gathers "key: value" lines into one Signal until the next name, then add() passes its
 * alternating durations to Timings. Writing, Writer turns each received byte into edges where the
 * light changes and prints them as one signal at a pause or when it grows too long. Nothing prints
 * the last signal by itself, so flush() has to follow the last put().
 */
#include "platform/line/FlipperIr.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/base/Notice.h"
#include "platform/line/UartFrame.h"

namespace platform::flipper {

namespace {
constexpr std::string_view kFiletype = "Filetype: IR signals file";
constexpr std::int64_t kUs = 1000;
// A Flipper loads no raw signal of more timings than this.
constexpr std::size_t kMostTimings = 1024;
// Bytes this far apart, or more, go into signals of their own.
constexpr std::int64_t kPause = kNsPerSecond / 10;
// What a tower's light is sent with.
constexpr std::uint32_t kCarrier = 38000;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

struct Signal {
    std::string name, type;
    std::vector<std::int64_t> data;
    std::uint32_t frequency = 0;
};

// Turns microseconds into nanoseconds; the upper bound keeps that product from overflowing. Values
// are appended, so several data lines of one signal join, and on failure those before the bad one
// stay in `out`.
bool durations(std::string_view text, std::vector<std::int64_t>& out) {
    for (std::size_t i = 0; i < text.size();) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i == text.size()) break;
        std::int64_t value = 0;
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
        if (ec != std::errc() || value < 0 || value >= INT64_MAX / kUs ||
            (end != text.data() + text.size() && *end != ' '))
            return false;
        out.push_back(value * kUs);
        i = static_cast<std::size_t>(end - text.data());
    }
    return true;
}

// Durations alternate starting with light, so even indexes are lit. A signal that is not raw, or
// has no data, goes to `left` by name; the blank one parse() holds before the first name is
// skipped silently.
void add(const Signal& signal, Timings& timings, std::vector<std::string>& left) {
    if (signal.type != "raw" || signal.data.empty()) {
        if (!signal.name.empty() || !signal.type.empty()) left.push_back(signal.name);
        return;
    }
    timings.beginSignal(signal.name, kSignalGap);
    if (signal.frequency) timings.carrier = signal.frequency;
    for (std::size_t i = 0; i < signal.data.size(); ++i) timings.add(i % 2 == 0, signal.data[i]);
}
}  // namespace

bool looksLikeFile(std::string_view start) { return start.starts_with(kFiletype); }

bool parse(std::string_view text, Timings& timings, std::vector<std::string>& left, std::string& error) {
    Signal signal;
    int lineNumber = 0;
    for (std::size_t at = 0; at < text.size();) {
        // A last line without a newline ends at the text's size.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = trim(text.substr(at, end - at));
        at = end + 1;
        ++lineNumber;
        const std::size_t colon = line.find(':');
        if (line.empty() || line.starts_with("#") || colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon), value = trim(line.substr(colon + 1));
        if (key == "name") {
            add(signal, timings, left);
            signal = {std::string(value), "", {}, 0};
        } else if (key == "type") {
            signal.type = value;
        } else if (key == "frequency") {
            // An unreadable number leaves the frequency at 0, and add() then keeps the carrier as
            // it is.
            std::from_chars(value.data(), value.data() + value.size(), signal.frequency);
        } else if (key == "data" && !durations(value, signal.data)) {
            error = "line " + std::to_string(lineNumber) + ": the data of signal \"" + printable(signal.name) +
                    "\" is no list of durations";
            return false;
        }
    }
    // No further name follows the last signal to hand it over.
    add(signal, timings, left);
    if (timings.empty()) {
        error = "holds no raw signal";
        return false;
    }
    return true;
}

std::string Writer::header() {
    std::string text(kFiletype);
    text += "\nVersion: 1\n";
    return text;
}

void Writer::edge(std::int64_t t) {
    // Runs of the same level join: an edge back to where the last one went
    // takes it away.
    if (!edges_.empty() && edges_.back() == t) edges_.pop_back();
    else edges_.push_back(t);
}

void Writer::put(std::uint8_t byte, const LineSettings& line, std::int64_t done, std::string& out) {
    if (line.baud == 0) return;
    // With 11 frame bits, 1 of them a stop bit, the frame begins 10.5 bit times before `done`.
    const std::int64_t bit = bitTime(line);
    const int bits = line.frameBits();
    // The byte's frame ends with its stop bits, complete in the middle of the first.
    const std::int64_t begin = done - (bits - line.stopBits) * bit - bit / 2;
    if (!edges_.empty() && (begin - end_ >= kPause || edges_.size() + 2 * bits > kMostTimings)) flush(out);
    if (edges_.empty()) start_ = begin;
    // A frame that would overlap the one before is moved to that one's end, so edges never run
    // backwards.
    const std::int64_t from = std::max(begin, end_) - start_;
    const std::uint32_t levels = frameLevels(byte, line);
    for (int k = 0; k < bits; ++k) {
        const bool lit = !((levels >> k) & 1);
        // An odd number of edges means the light is on, so only a change of level adds one: levels
        // 0, 0, 1 after darkness give edges at bits 0 and 2.
        if (lit != (edges_.size() % 2 == 1)) edge(from + k * bit);
    }
    if (edges_.size() % 2 == 1) edge(from + bits * bit);  // a frame ends dark
    end_ = start_ + from + bits * bit;
}

void Writer::flush(std::string& out) {
    if (edges_.empty()) return;
    char head[96];
    std::snprintf(head, sizeof head,
                  "#\nname: RCX %d\ntype: raw\nfrequency: %u\nduty_cycle: 0.330000\ndata:", ++signals_, kCarrier);
    out += head;
    // Each edge is rounded to the µs on its own, so the rounding never adds up.
    const auto us = [](std::int64_t t) { return (t + kUs / 2) / kUs; };
    // Edges at 0, 416667 and 833333 ns print as 417 and 416, which still sum to 833. The darkness
    // after the last edge is not written.
    for (std::size_t i = 1; i < edges_.size(); ++i) out += " " + std::to_string(us(edges_[i]) - us(edges_[i - 1]));
    out += "\n";
    edges_.clear();
}

}  // namespace platform::flipper
