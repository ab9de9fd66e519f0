#include "platform/line/Recorder.h"

#include <unistd.h>

#include "platform/host/Output.h"
#include "platform/pc/Clock.h"

namespace platform {

namespace {
constexpr std::size_t kBlock = 64 * 1024;
}

Recorder::Recorder(int fd, std::string name) : fd_(fd), name_(std::move(name)), lastFlush_(kLongAgo) {
    pending_.reserve(kBlock);
}

Recorder::~Recorder() {
    flush();
    ::close(fd_);
}

void Recorder::put(std::uint8_t byte, std::int64_t now) {
    pending_.push_back(byte);
    if (lastFlush_ == kLongAgo) lastFlush_ = now;
    if (pending_.size() >= kBlock || now - lastFlush_ >= kNsPerSecond) {
        flush();
        lastFlush_ = now;
    }
}

void Recorder::flush() {
    // After a failure the program ends; nothing more goes to the file.
    if (!failed_ && !pending_.empty())
        failed_ = !writeAll(fd_, reinterpret_cast<const char*>(pending_.data()), pending_.size(), name_.c_str());
    pending_.clear();
}

}  // namespace platform
