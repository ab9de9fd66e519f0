#include "platform/line/Recorder.h"

#include <unistd.h>

#include "platform/base/Clock.h"
#include "platform/base/Notice.h"
#include "platform/base/WriteAll.h"
#include "platform/line/Pcapng.h"

namespace platform {

namespace {
constexpr std::size_t kBlock = 64 * 1024;
// Bytes a port takes within this of each other came with one host read (the
// UART takes a read's bytes a FIFO's worth at a time, microseconds apart).
constexpr std::int64_t kTogether = 1'000'000;
// A stretch that goes on (a stream without pause) is cut here.
constexpr std::size_t kLongestStretch = 4096;
}  // namespace

Recorder::Recorder(int fd, std::string name, Format format, WallClock& clock, bool fresh, bool words)
    : fd_(fd), name_(std::move(name)), format_(format), clock_(clock), lastFlush_(kLongAgo), words_(words) {
    pending_.reserve(kBlock);
    if (format_ == Format::Flipper && fresh) pending_ = flipper::Writer::header();
}

Recorder::~Recorder() {
    flush(true);
    ::close(fd_);
}

int Recorder::addPort(std::string port, std::string source) {
    Port& added = ports_.emplace_back();
    added.name = std::move(port);
    added.source = std::move(source);
    return static_cast<int>(ports_.size()) - 1;
}

void Recorder::put(int index, const LineSettings& line, std::uint8_t byte, std::int64_t done, std::int64_t now) {
    if (format_ == Format::Raw) {
        pending_ += static_cast<char>(byte);
        ++packets_;
    } else if (format_ == Format::Flipper) {
        light_.put(byte, line, done, pending_);
        ++packets_;
    } else {
        // Stretches that are over go into the capture in the order they
        // came: a port's ends with its first byte that came apart from it.
        endStretches([&](const Port& each) { return now - each.lastTaken > kTogether; });
        Port& port = ports_[index];
        if (!port.stretch.empty() && (port.stretch.size() >= kLongestStretch || !(line == port.stretchLine)))
            endStretch(port);
        port.stretch.push_back(byte);
        port.stretchLine = line;
        port.lastDone = done;
        port.lastTaken = now;
    }
    // A stretch still open stays whole: cut, its first part would seem to
    // have come in before the read that brought it.
    if (lastFlush_ == kLongAgo) lastFlush_ = now;
    if (pending_.size() >= kBlock || now - lastFlush_ >= kNsPerSecond) {
        write();
        lastFlush_ = now;
    }
}

void Recorder::note(std::string line) {
    if (format_ != Format::Capture || ports_.empty()) return;
    Port* last = &ports_.front();
    for (Port& each : ports_)
        if (each.lastTaken > last->lastTaken) last = &each;
    last->notes.push_back(std::move(line));
}

void Recorder::describe(Port& port, const LineSettings& line) {
    pcapng::appendInterface(pending_, port.name,
                            "infrarot-spion " + port.name + " " + port.source + (words_ ? kWordsMark : ""),
                            line.baud ? line.text() : "line not programmed yet", line.baud);
    port.interface = interfaces_++;
    port.line = line;
}

void Recorder::endStretch(Port& port) {
    if (interfaces_ == 0) {
        // Every port is described before the first packet, so that a replay
        // of any of them knows at once that the capture has it.
        pcapng::appendSection(pending_, "infrarot-spion");
        for (Port& each : ports_) describe(each, each.stretchLine);
    }
    if (!(port.line == port.stretchLine)) describe(port, port.stretchLine);
    pcapng::appendPacket(pending_, port.interface, clock_.realTime(port.lastDone), port.stretch.data(),
                         port.stretch.size(), port.notes);
    ++packets_;
    port.stretch.clear();
    port.notes.clear();
}

template <class Over>
void Recorder::endStretches(Over over) {
    // Oldest first, also where a tap's two sides took bytes together.
    for (;;) {
        Port* oldest = nullptr;
        for (Port& each : ports_)
            if (!each.stretch.empty() && over(each) && (!oldest || each.lastDone < oldest->lastDone)) oldest = &each;
        if (!oldest) break;
        endStretch(*oldest);
    }
}

void Recorder::flush(bool ending) {
    endStretches([](const Port&) { return true; });
    if (ending) {
        light_.flush(pending_);
        for (Port& each : ports_)
            if (!each.notes.empty()) endStretch(each);
    }
    write();
}

void Recorder::neverBlock() { queue_ = std::make_unique<OutputQueue>(fd_, name_); }

void Recorder::write() {
    // After a failure the program ends; nothing more goes to the file.
    if (!failed_ && !pending_.empty()) {
        if (!queue_) {
            failed_ = !writeAll(fd_, pending_.data(), pending_.size(), name_.c_str());
        } else if (queue_->put(pending_.data(), pending_.size())) {
            if (lost_) sayLost();
            failed_ = !queue_->pump();
        } else {
            lost_ += packets_;
            // What comes next may name an interface that went with the lost
            // blocks: a new section describes every port again.
            if (format_ == Format::Capture) interfaces_ = 0;
        }
    }
    pending_.clear();
    packets_ = 0;
}

void Recorder::finish() {
    if (!queue_) return;
    const std::size_t unsent = queue_->abandon().size();
    if (lost_) sayLost();
    if (unsent)
        noticeAmount(name_ + " fell behind: its last " + std::to_string(unsent) + " bytes were not written",
                     name_ + " fell behind: its last bytes were not written", unsent, "bytes");
}

void Recorder::sayLost() {
    const char* unit = format_ == Format::Capture ? "packets" : "bytes";
    noticeAmount(name_ + " fell behind: " + std::to_string(lost_) + " " + unit + " not written",
                 name_ + " fell behind: " + unit + " not written", lost_, unit);
    lost_ = 0;
}

}  // namespace platform
