#include "platform/line/TapSource.h"

#include <algorithm>

#include "platform/base/Notice.h"

namespace platform {

namespace {
// What waits for a tool that does not read, at most: two minutes of the
// line at 4800 bit/s.
constexpr std::size_t kToolHolds = 64 * 1024;
// How soon a write the other side could not take yet, or a change that waits
// for the line to send what came before it, is tried again.
constexpr std::int64_t kRetry = 2'000'000;
}  // namespace

TapSource::TapSource(std::unique_ptr<HostedSource> line, std::unique_ptr<TapTool> tool, std::string name)
    : line_(std::move(line)), tool_(std::move(tool)), name_(std::move(name)) {}

TapSource::~TapSource() { restore(); }

void TapSource::hold(const RxByte& byte) {
    if (pending_.hasRoomFor(1)) pending_.push_back(byte);
    else ++unheard_;
}

std::size_t TapSource::flushInput(std::int64_t now) {
    // What came by now still reaches the tool; only the UART's view of it
    // is dropped.
    service(now);
    const std::size_t dropped = pending_.size() + unheard_;
    pending_.clear();
    unheard_ = 0;
    return dropped;
}

void TapSource::setLine(const LineSettings& line) {
    system_ = line;
    if (toolSet_ || !changes_.empty()) return;  // the tool's settings hold the line
    applied_ = line;
    line_->setLine(line);
}

const LineSettings& TapSource::lineToBe() const { return changes_.empty() ? applied_ : changes_.back().line; }

void TapSource::takeLine(std::int64_t now) {
    lineDue_ = kNever;
    while (const RxByte* byte = line_->peek()) {
        if (byte->time > now) {
            lineDue_ = byte->time;  // a timed source's byte still to come
            break;
        }
        RxByte heard = *byte;
        heard.side = LineSide::Tower;
        hold(heard);
        if (tool_->attached()) {
            if (toTool_.size() < kToolHolds) toTool_.push_back(byte->value);
            else if (!toolBehind_) {
                toolBehind_ = true;
                notice(name_ + ": the PC tool on the tap does not read; what the line brings is dropped for it");
            }
        }
        line_->pop();
    }
}

void TapSource::toolBytes(const std::uint8_t* data, std::size_t count, std::int64_t now) {
    stamps_.read(static_cast<long>(count), now, lineToBe().characterTime());
    for (std::size_t i = 0; i < count; ++i) hold({data[i], 0, stamps_.at(static_cast<long>(i)), LineSide::Pc});
    if (!changes_.empty()) {
        changes_.back().after.insert(changes_.back().after.end(), data, data + count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) line_->transmit(data[i]);
}

void TapSource::toolSettings() {
    LineSettings line = tool_->settings();
    line.dtr = system_.dtr;
    line.rts = system_.rts;
    if (toolSet_ && changes_.empty() && line == applied_) return;
    if (!changes_.empty() && changes_.back().tool && line == changes_.back().line) return;
    changes_.push_back({line, true, {}});
    notice(name_ + ": the PC tool on the tap set the line to " + line.text());
}

void TapSource::toolGone() {
    toTool_.clear();
    toolBehind_ = false;
    if (!toolSet_ && changes_.empty()) return;
    changes_.push_back({system_, false, {}});
    notice(name_ + ": the PC tool let go of the tap; the line is at " + system_.text() + " again");
}

void TapSource::readTool(std::int64_t now) {
    std::uint8_t buffer[4096];
    for (std::size_t taken = 0; taken < kReadBudget;) {
        std::size_t count = 0;
        switch (tool_->read(buffer, sizeof buffer, count)) {
            case TapTool::Input::Nothing: return;
            case TapTool::Input::Bytes:
                toolBytes(buffer, count, now);
                taken += count;
                break;
            case TapTool::Input::Settings: toolSettings(); break;
            case TapTool::Input::Attached: break;
            case TapTool::Input::Gone: toolGone(); break;
        }
    }
}

void TapSource::applyChanges() {
    // A change waits till the line has sent what the tool sent before it.
    while (!changes_.empty() && line_->drained()) {
        Change& change = changes_.front();
        applied_ = change.line;
        toolSet_ = change.tool;
        line_->setLine(change.line);
        for (std::uint8_t byte : change.after) line_->transmit(byte);
        changes_.pop_front();
    }
}

void TapSource::sendToTool() {
    if (toTool_.empty()) return;
    const std::size_t sent = tool_->write(toTool_.data(), toTool_.size());
    toTool_.erase(toTool_.begin(), toTool_.begin() + static_cast<long>(sent));
    if (toTool_.empty()) toolBehind_ = false;
}

void TapSource::service(std::int64_t now) {
    line_->service(now);
    takeLine(now);
    readTool(now);
    applyChanges();
    sendToTool();
    retryAt_ = changes_.empty() && toTool_.empty() ? kNever : now + kRetry;
}

std::int64_t TapSource::nextServiceDue() const { return std::min(retryAt_, line_->nextServiceDue()); }

void TapSource::restore() {
    line_->restore();
    tool_->close();
}

}  // namespace platform
