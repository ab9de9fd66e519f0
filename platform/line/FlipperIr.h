// A Flipper Zero's infrared file: "Filetype: IR signals file", "Version: 1",
// then signals separated by "#" lines, each with "name:", "type: raw",
// "frequency:", "duty_cycle:" and "data:" (durations in µs, starting with
// a mark). A parsed signal (a remote's protocol and code) holds no light and
// is left out.
//
// Principles of operation: reading gives the signals in order, each after
// a pause, with its name. Writing turns bytes as a UART sends them into the
// light a tower sends (a mark for each run of 0 bits), one signal for each
// stretch of bytes without a pause, cut where a Flipper's raw signal would
// hold more timings than it takes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/LineSettings.h"
#include "platform/line/Timings.h"

namespace platform::flipper {

// The darkness between two signals of a file when it is replayed.
constexpr std::int64_t kSignalGap = kNsPerSecond / 2;

// Whether `start` (a file's first bytes) is a Flipper infrared file.
bool looksLikeFile(std::string_view start);
// Reads the whole file; `left` gets the names of signals that hold no light.
bool parse(std::string_view text, Timings& timings, std::vector<std::string>& left, std::string& error);

// The light of received bytes as Flipper signals.
class Writer {
public:
    // The file's first lines.
    static std::string header();
    // A byte that came complete at `done` in `line`; a signal it ends (or
    // that is full) goes to `out`.
    void put(std::uint8_t byte, const LineSettings& line, std::int64_t done, std::string& out);
    // The signal under way goes to `out`.
    void flush(std::string& out);

private:
    void edge(std::int64_t t);

    std::vector<std::int64_t> edges_;   // ns from the signal's start; even: light on
    std::int64_t start_ = 0, end_ = 0;  // the signal's start, the last frame's end
    int signals_ = 0;
};

}  // namespace platform::flipper
