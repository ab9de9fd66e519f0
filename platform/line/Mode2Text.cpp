/*
 * Reads mode2 text line by line into Timings, in nanoseconds. parse() cuts the lines, words()
 * splits them and take() adds what they hold, while nextLit carries the light's state across
 * lines, so that bare numbers alternate even where a row ends. Lines that are no timing are
 * tolerated only until the first one that is.
 */
#include "platform/line/Mode2Text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "platform/base/Notice.h"

namespace platform::mode2 {

namespace {
constexpr std::int64_t kUs = 1000;

// The words of `line`, split at blanks.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t from = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > from) out.push_back(line.substr(from, i - from));
    }
    return out;
}

// A length in µs (one that would not fit in ns is none).
bool number(std::string_view word, std::int64_t& value) {
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be the number: "417us" and "-5" are refused. The upper bound keeps the
    // later product with kUs from overflowing.
    return ec == std::errc() && end == word.data() + word.size() && value >= 0 && value < INT64_MAX / kUs;
}

// One line's timings; false when it is none.
bool take(const std::vector<std::string_view>& w, Timings& timings, bool& nextLit) {
    std::int64_t value = 0;
    if (w.size() == 2 && number(w[1], value)) {
        if (w[0] == "pulse" || w[0] == "space") {
            timings.add(w[0] == "pulse", value * kUs);
            nextLit = w[0] != "pulse";
            return true;
        }
        // The space that follows a timeout holds the whole gap, the
        // timeout's part too.
        if (w[0] == "timeout") return true;
        if (w[0] == "frequency" || w[0] == "carrier") {
            timings.carrier = static_cast<std::uint32_t>(value);
            return true;
        }
    }
    // All words are checked before the first is added, so a refused line leaves the timings
    // unchanged. After a "pulse" line, "100 200" adds a space of 100 and a pulse of 200.
    for (std::string_view word : w)
        if (!number(word, value)) return false;
    for (std::string_view word : w) {
        number(word, value);
        timings.add(nextLit, value * kUs);
        nextLit = !nextLit;
    }
    return true;
}
}  // namespace

// Bare numbers and timeouts do not count as a sign, since other text could hold them too; one good
// pulse or space line is enough.
bool looksLikeText(std::string_view start) {
    for (std::size_t at = 0; at < start.size();) {
        const std::size_t end = std::min(start.find('\n', at), start.size());
        const std::vector<std::string_view> w = words(start.substr(at, end - at));
        std::int64_t value;
        if (w.size() == 2 && (w[0] == "pulse" || w[0] == "space") && number(w[1], value)) return true;
        at = end + 1;
    }
    return false;
}

bool parse(std::string_view text, Timings& timings, std::string& error) {
    bool nextLit = true, begun = false;
    int lineNumber = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Without a last newline find() gives npos, and the line ends with the text; `at` then
        // lies past the end and stops the loop.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        const std::vector<std::string_view> w = words(line);
        if (w.empty() || w[0].starts_with("#")) continue;
        if (take(w, timings, nextLit)) {
            begun = true;
        } else if (begun) {
            error = "line " + std::to_string(lineNumber) + " is no mode2 timing (pulse N, space N, timeout N): \"" +
                    printable(line.substr(0, 40)) + "\"";
            return false;
        }
    }
    if (timings.empty()) {
        error = "holds no pulse";
        return false;
    }
    return true;
}

}  // namespace platform::mode2
