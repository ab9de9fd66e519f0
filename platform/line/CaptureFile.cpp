/*
 * Takes a capture file's lock and walks its blocks from byte 0, reading the file through a sliding
 * window. The walk hops from one block's frame to the next, checking that the length at the end
 * matches the one at the front, and gives the offset where the last whole block ends. Nothing is
 * written here.
 */
#include "platform/line/CaptureFile.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/line/Pcapng.h"

namespace platform {

namespace {
constexpr std::size_t kWindow = 1 << 20;

// The file's bytes a window at a time.
class Window {
public:
    // The pointer given lasts only until the next call, which may refill the buffer.
    Window(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    // The `count` bytes at `at` (count <= 12), or null where the file cannot give them.
    const std::uint8_t* at(std::uint64_t at, std::size_t count) {
        if (at < start_ || at + count > start_ + bytes_.size()) {
            // The inner min keeps the subtraction from wrapping when `at` lies past the size.
            bytes_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_ - std::min(at, size_))));
            ssize_t n;
            do n = ::pread(fd_, bytes_.data(), bytes_.size(), static_cast<off_t>(at));
            while (n < 0 && errno == EINTR);
            bytes_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            start_ = at;
            if (count > bytes_.size()) return nullptr;
        }
        return bytes_.data() + (at - start_);
    }

private:
    int fd_;
    std::uint64_t size_, start_ = 0;
    std::vector<std::uint8_t> bytes_;
};

CaptureTail broken(std::uint64_t at, const std::string& what) {
    return {CaptureTail::Kind::Broken, at, what + " at byte " + std::to_string(at)};
}
}  // namespace

// Any failure but an interrupted call gives false, not only a lock held elsewhere.
bool lockForRecording(int fd) {
    int status;
    do status = ::flock(fd, LOCK_EX | LOCK_NB);
    while (status != 0 && errno == EINTR);
    return status == 0;
}

CaptureTail walkCapture(int fd, std::uint64_t size) {
    Window window(fd, size);
    bool bigEndian = false;
    std::uint64_t at = 0;
    // An empty file skips the loop and counts as whole, with 0 bytes.
    while (at < size) {
        // A block whose frame or body the file does not hold to its end is
        // the torn last one.
        const std::uint8_t* frame = size - at >= 12 ? window.at(at, 12) : nullptr;
        if (!frame) return {CaptureTail::Kind::Torn, at, {}};
        const pcapng::BlockFrame block = pcapng::blockFrame(frame, at == 0, bigEndian);
        switch (block.fault) {
            case pcapng::BlockFrame::Fault::NoMagic: return broken(at, "a section header without byte-order magic");
            case pcapng::BlockFrame::Fault::NoSection: return broken(at, "no pcapng section header");
            case pcapng::BlockFrame::Fault::Length:
                return broken(at, "a block of " + std::to_string(block.length) + " bytes");
            case pcapng::BlockFrame::Fault::None: break;
        }
        const std::uint32_t length = block.length;
        // With 100 bytes and a block of 48 at 60, only 40 remain: torn, and the whole part ends at
        // 60.
        if (length > size - at) return {CaptureTail::Kind::Torn, at, {}};
        // The body between is not looked at; a refill here starts at the closing length, so the
        // next frame usually comes from the same window.
        const std::uint8_t* end = window.at(at + length - 4, 4);
        if (!end) return {CaptureTail::Kind::Torn, at, {}};
        if (pcapng::word(end, bigEndian) != length) return broken(at, "a block whose two lengths differ");
        at += length;
    }
    return {CaptureTail::Kind::Whole, at, {}};
}

}  // namespace platform
