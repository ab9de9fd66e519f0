// Marks and spaces as a capture of infrared light holds them (a mode2 text,
// a Flipper file, a logic analyser's capture), before they are laid on the
// machine's clock.
//
// Principles of operation: durations alternate light and darkness, the
// first one light: darkness before the first mark says nothing, and what
// continues the last duration (a pulse after a pulse) lengthens it. A file
// of several signals keeps each signal's name where it begins. A capture of
// the carrier's own cycles (a sensor without an IR receiver module behind
// it) is demodulated: a mark is where the carrier's edges come closer
// together than about one and a half of its periods.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct Timings {
    struct Name {
        std::size_t at;  // the index in durations where the signal begins
        std::string name;
    };

    std::vector<std::int64_t> durations;  // ns; even indices light, odd darkness
    std::vector<Name> names;
    std::uint32_t carrier = 0;  // Hz, where the capture says it (0: not said)

    // Adds light or darkness lasting `ns`.
    void add(bool lit, std::int64_t ns);
    // The next signal, named `name`, begins after darkness of `gap` (none
    // before the first).
    void beginSignal(std::string name, std::int64_t gap);
    bool empty() const { return durations.empty(); }
};

// Joins a still-modulated capture's carrier cycles into marks; gives whether
// it found the capture modulated.
bool demodulate(Timings& timings);

}  // namespace platform
