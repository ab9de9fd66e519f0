#include "platform/line/FileReplay.h"

#include "platform/host/Notices.h"

#include <cerrno>
#include <cstring>

namespace platform {

namespace {
constexpr std::size_t kChunk = 64 * 1024;
}

FileReplay::FileReplay(std::string path, bool fast) : path_(std::move(path)), fast_(fast) {}

FileReplay::~FileReplay() {
    if (file_) std::fclose(file_);
}

bool FileReplay::open(std::string& error) {
    file_ = std::fopen(path_.c_str(), "rbe");
    if (!file_) {
        error = printable(path_) + ": " + std::strerror(errno) + " - give the path of a capture file as file:PATH";
        return false;
    }
    return true;
}

bool FileReplay::fill() {
    if (position_ < chunk_.size()) return true;
    if (!file_) return false;
    chunk_.resize(kChunk);
    const std::size_t n = std::fread(chunk_.data(), 1, kChunk, file_);
    chunk_.resize(n);
    position_ = 0;
    if (n == 0) {
        std::fclose(file_);
        file_ = nullptr;
    }
    return n > 0;
}

void FileReplay::service(std::int64_t now) {
    if (programmed_ && start_ == kNever) start_ = now;
}

const RxByte* FileReplay::peek() {
    if (start_ == kNever || !fill()) return nullptr;
    current_ = {chunk_[position_], 0, start_};
    return &current_;
}

void FileReplay::pop() { ++position_; }

bool FileReplay::finished() { return start_ != kNever && !fill(); }

}  // namespace platform
