#include "platform/line/TimingReplay.h"

#include <algorithm>

#include "platform/base/Notice.h"

namespace platform {

TimingReplay::TimingReplay(std::string name, Timings timings, bool fast)
    : name_(std::move(name)), timings_(std::move(timings)), fast_(fast) {
    light_.knownUntil(kNever);  // a capture is known to its end, and dark after it
}

void TimingReplay::setLine(const LineSettings& line) {
    programmed_ = true;
    LightLine::setLine(line);
}

void TimingReplay::fillTo(std::int64_t t) {
    if (start_ == kNever) return;
    const std::vector<std::int64_t>& d = timings_.durations;
    for (; laid_ < d.size() && laidUntil_ <= t; ++laid_) {
        for (; nameAt_.size() < timings_.names.size() && timings_.names[nameAt_.size()].at <= laid_;)
            nameAt_.push_back(laidUntil_);
        if (laid_ % 2 == 0) light_.mark(laidUntil_, laidUntil_ + d[laid_]);
        laidUntil_ += d[laid_];
    }
}

void TimingReplay::sayNames(std::int64_t now) {
    // A signal is named when the clock gets to it (fast, when the receiver
    // does: it goes as far as the program has taken bytes).
    const std::int64_t reached = fast_ ? std::max(now, cursor()) : now;
    for (; said_ < nameAt_.size() && nameAt_[said_] <= reached; ++said_)
        notice(name_ + ": signal \"" + printable(timings_.names[said_].name) + "\"");
}

void TimingReplay::service(std::int64_t now) {
    if (programmed_ && start_ == kNever) laidUntil_ = start_ = now;
    if (start_ == kNever) return;
    at(now);
    sayNames(now);
}

std::int64_t TimingReplay::nextServiceDue() const {
    if (programmed_ && start_ == kNever) return 0;
    return !fast_ && said_ < nameAt_.size() ? nameAt_[said_] : kNever;
}

bool TimingReplay::finished() {
    if (start_ == kNever) return false;
    fillTo(cursor() + kNsPerSecond);
    return laid_ == timings_.durations.size() && !peek();
}

}  // namespace platform
