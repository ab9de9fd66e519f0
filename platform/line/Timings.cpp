#include "platform/line/Timings.h"

#include <algorithm>

namespace platform {

namespace {
constexpr std::int64_t kUs = 1000;
// Light shorter than this is a carrier's cycle, not a bit: a bit lasts 52 µs
// even at 19200 bit/s, far above what a 38 kHz light can carry, while a
// cycle's light at 30 kHz or more lasts under 33 µs.
constexpr std::int64_t kCycleLight = 40 * kUs;
// The carrier the RCX uses, where a capture does not say it.
constexpr std::uint32_t kRcxCarrier = 38000;
// A longer duration is taken as this long: no UART decides anything in a
// minute of light or darkness, and so a capture's whole length stays far
// within the clock's range.
constexpr std::int64_t kLongest = 60 * 1'000'000'000LL;
}  // namespace

void Timings::add(bool lit, std::int64_t ns) {
    if (ns <= 0) return;
    if (durations.empty() && !lit) return;  // darkness before the first mark
    if (!durations.empty() && (durations.size() % 2 == 1) == lit) {
        durations.back() = std::min(durations.back() + std::min(ns, kLongest), kLongest);
        return;
    }
    durations.push_back(std::min(ns, kLongest));
}

void Timings::beginSignal(std::string name, std::int64_t gap) {
    if (!durations.empty()) add(false, gap);
    // The signal's first mark comes at the next even index.
    names.push_back({durations.size() + durations.size() % 2, std::move(name)});
}

bool demodulate(Timings& timings) {
    const std::vector<std::int64_t>& d = timings.durations;
    std::size_t marks = 0, cycles = 0;
    for (std::size_t i = 0; i < d.size(); i += 2) {
        ++marks;
        cycles += d[i] < kCycleLight;
    }
    if (cycles < 8 || cycles * 2 < marks) return false;
    const std::uint32_t hz = timings.carrier >= 20000 && timings.carrier <= 100000 ? timings.carrier : kRcxCarrier;
    const std::int64_t joined = 3 * (1'000'000'000 / hz) / 2;
    Timings out;
    out.carrier = timings.carrier;
    std::size_t name = 0;
    for (std::size_t i = 0; i < d.size(); ++i) {
        for (; name < timings.names.size() && timings.names[name].at <= i; ++name)
            out.names.push_back({out.durations.size() + out.durations.size() % 2, timings.names[name].name});
        // Darkness between two of the carrier's cycles is part of the mark.
        const bool lit = i % 2 == 0 || (d[i] < joined && i + 1 < d.size());
        out.add(lit, d[i]);
    }
    timings = std::move(out);
    return true;
}

}  // namespace platform
