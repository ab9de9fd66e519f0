#include "platform/line/FileReplay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/Notices.h"

namespace platform {

namespace {
constexpr std::size_t kChunk = 64 * 1024;
}

FileReplay::FileReplay(std::string path, bool fast) : path_(std::move(path)), fast_(fast) {}

FileReplay::~FileReplay() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileReplay::open(std::string& error) {
    const std::string hint = " - give the path of a capture file as file:PATH";
    // Non-blocking: a FIFO without a writer yet must not hold up the start.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
        error = printable(path_) + ": " + std::strerror(errno) + hint;
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = printable(path_) + ": is a directory" + hint;
        return false;
    }
    stream_ = !S_ISREG(st.st_mode);
    return true;
}

void FileReplay::readChunk(std::int64_t now) {
    chunk_.resize(kChunk);
    const ssize_t n = ::read(fd_, chunk_.data(), kChunk);
    chunk_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    position_ = 0;
    chunkTime_ = now;
    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) return;
    if (n == 0 && stream_) {
        // A FIFO reads 0 before its first writer too; only a hangup is the end.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLHUP)) return;
    }
    if (n < 0) notice(printable(path_) + ": " + std::strerror(errno) + "; the replay ends here");
    eof_ = true;
}

bool FileReplay::fill() {
    if (position_ < chunk_.size()) return true;
    if (eof_ || stream_) return false;  // a stream is read when poll finds input
    readChunk(start_);
    return position_ < chunk_.size();
}

void FileReplay::service(std::int64_t now) {
    if (programmed_ && start_ == kNever) start_ = now;
    if (start_ != kNever && wantsInput()) readChunk(now);
}

const RxByte* FileReplay::peek() {
    if (start_ == kNever || !fill()) return nullptr;
    current_ = {chunk_[position_], 0, stream_ ? chunkTime_ : start_};
    return &current_;
}

void FileReplay::pop() { ++position_; }

bool FileReplay::finished() { return start_ != kNever && !fill() && eof_; }

}  // namespace platform
