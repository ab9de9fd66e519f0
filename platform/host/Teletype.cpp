#include "platform/host/Teletype.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/base/Notice.h"
#include "platform/base/WriteAll.h"
#include "platform/host/Ansi.h"
#include "platform/host/Cp437.h"
#include "platform/pc/Machine.h"

namespace platform {

namespace {
constexpr std::size_t kBlock = 64 * 1024;
}

TeletypeOutput::TeletypeOutput(int fd, bool colours, Timestamps timestamps, std::string what)
    : fd_(fd), colours_(colours), timestamps_(timestamps), what_(std::move(what)) {
    line_.reserve(512);
    // The size is checked only after a line was added, so the block may pass kBlock by that line.
    out_.reserve(kBlock + 1024);
}

TeletypeOutput::~TeletypeOutput() { flush(); }

void TeletypeOutput::write(const std::uint8_t* characters, int count, std::uint8_t attribute) {
    if (dropping_) return;
    if (!lineStarted_) {
        lineStarted_ = true;
        if (timestamps_ != Timestamps::Off && clock_) stamp();
    }
    if (colours_ && attribute != lastAttribute_) {
        line_ += plainSgr(attribute);
        lastAttribute_ = attribute;
    }
    for (const std::uint8_t* end = characters + count; characters < end; ++characters) {
        if (*characters >= 0x20 && *characters < 0x7F) line_ += static_cast<char>(*characters);
        else utf8(line_, kCp437ToUnicode[*characters]);
    }
}

void TeletypeOutput::stamp() {
    char text[40];
    if (timestamps_ == Timestamps::Clock) {
        const TimeOfDay t = timeOfDayAt(clock_->localTimeNow());
        std::snprintf(text, sizeof text, "%02u:%02u:%02u.%02u ", t.hour, t.minute, t.second, t.hundredth);
    } else {
        // On the steady clock: the time of day would wrap at midnight and
        // jump when the clock is set. A replay's stamps that go back (a
        // capture appended to) give no time between.
        const std::int64_t now = clock_->steadyNow() / (kNsPerSecond / 100);
        const std::int64_t delta = lastStamp_ == kNoStamp ? 0 : std::max<std::int64_t>(0, now - lastStamp_);
        lastStamp_ = now;
        std::snprintf(text, sizeof text, "+%lld.%02d ", static_cast<long long>(delta / 100),
                      static_cast<int>(delta % 100));
    }
    line_ += text;
}

void TeletypeOutput::lineEnd() {
    const bool afterBreak = dropping_;
    dropping_ = false;
    // Text written before the break still gets its line end; other empty lines are kept.
    if (!lineStarted_ && (ending_ || afterBreak)) return;
    // Trailing blanks are cells the screen would show empty.
    while (!line_.empty() && line_.back() == ' ') line_.pop_back();
    // The reset follows the trimming, since a colour sequence at the end would hide the blanks
    // from it.
    if (colours_ && lastAttribute_ != 0x07) {
        line_ += plainSgr(0x07);
        lastAttribute_ = 0x07;
    }
    out_ += line_;
    out_ += '\n';
    line_.clear();
    lineStarted_ = false;
    if (out_.size() >= kBlock) flush();
}

void TeletypeOutput::neverBlock() { queue_ = std::make_unique<OutputQueue>(fd_, what_); }

void TeletypeOutput::flush() {
    // Once the output failed, the program ends and nothing more goes out.
    if (failed_) {
        out_.clear();
    } else if (!queue_) {
        failed_ = !writeAll(fd_, out_.data(), out_.size(), what_.c_str());
    } else {
        const auto lines = [](std::string_view text) {
            return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
        };
        const bool taken = queue_->put(out_.data(), out_.size());
        if (!taken) lost_ += lines(out_);
        failed_ = !queue_->pump();
        // The end waits for no reader: what it has not taken is lost.
        if (ending_) lost_ += lines(queue_->abandon());
        if (lost_ && (taken || ending_)) sayLost();
    }
    out_.clear();
}

void TeletypeOutput::sayLost() {
    const std::string lines = lost_ == 1 ? " line" : " lines";
    noticeAmount(what_ + " fell behind: " + std::to_string(lost_) + lines + " not written",
                 what_ + " fell behind: lines not written", lost_, "lines");
    lost_ = 0;
}

}  // namespace platform
