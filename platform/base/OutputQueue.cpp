#include "platform/base/OutputQueue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/WriteAll.h"

namespace platform {

OutputQueue::OutputQueue(int fd, std::string what, std::size_t limit)
    : fd_(fd), what_(std::move(what)), limit_(limit) {}

bool OutputQueue::put(const char* data, std::size_t size) {
    pump();
    if (queued() > 0 && queued() + size > limit_) return false;  // a piece larger than the bound goes alone
    if (sent_ == queue_.size()) queue_.clear(), sent_ = 0;
    queue_.append(data, size);
    pump();
    return true;
}

bool OutputQueue::pump() {
    while (!failed_ && sent_ < queue_.size()) {
        const ssize_t n = ::write(fd_, queue_.data() + sent_, queue_.size() - sent_);
        if (n > 0) {
            sent_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;  // the reader stalls: later
        // Any other failure is the plain write's to report.
        failed_ = !writeAll(fd_, queue_.data() + sent_, queue_.size() - sent_, what_.c_str());
        sent_ = queue_.size();
    }
    // What was written is given up once it is a good part of the queue.
    if (sent_ > limit_ / 4) {
        queue_.erase(0, sent_);
        sent_ = 0;
    }
    return !failed_;
}

std::string OutputQueue::abandon() {
    std::string unsent = queue_.substr(sent_);
    queue_.clear();
    sent_ = 0;
    return unsent;
}

bool mayStall(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode));
}

}  // namespace platform
