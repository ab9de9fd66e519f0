#include "platform/line/FileReplay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/Notice.h"

namespace platform {

namespace {
constexpr std::size_t kChunk = 64 * 1024;
// Where a capture was appended to, the program was not running: the next
// part comes in this long after the last bytes of the part before.
constexpr std::int64_t kPartGap = kNsPerSecond;
// A stretch longer than this (only another program writes one) comes in
// this much at a time: held as its bytes, not as stamped bytes.
constexpr std::size_t kPiece = 4096;
// A pause longer than this within a part is taken for a clock that jumped.
constexpr std::int64_t kLongestPause = 366 * kDay;
}  // namespace

FileReplay::FileReplay(std::string path, bool fast, std::string port)
    : path_(std::move(path)), fast_(fast), port_(std::move(port)) {}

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
    fifo_ = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    // A file of /proc or /sys says it holds 0 bytes and gives what it has.
    saysItsSize_ = st.st_size > 0;
    if (!stream_) {
        // A file says at once what it is; a stream with its first bytes.
        std::uint8_t start[12];
        const ssize_t n = ::pread(fd_, start, sizeof start, 0);
        timed_ = pcapng::looksLikeCapture(start, n > 0 ? static_cast<std::size_t>(n) : 0);
        detected_ = true;
    }
    return true;
}

void FileReplay::setLine(const LineSettings& line) {
    programmed_ = true;
    characterTime_ = line.characterTime();
}

void FileReplay::readChunk(std::int64_t now) {
    chunk_.resize(kChunk);
    const ssize_t n = ::read(fd_, chunk_.data(), kChunk);
    chunk_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    position_ = 0;
    chunkTime_ = now;
    if (n > 0) read_ += static_cast<std::uint64_t>(n);
    if (n > 0) {
        if (!detected_) {
            timed_ = pcapng::looksLikeCapture(chunk_.data(), chunk_.size());
            start_ = now;  // a stream's replay begins with its first bytes, however late its writer
        }
        detected_ = true;
        if (timed_) {
            reader_.feed(chunk_.data(), chunk_.size());
            chunk_.clear();
        }
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n == 0 && fifo_) {
        // A FIFO reads 0 before its first writer too; only a hangup is the end.
        // (A character device that reads 0, such as /dev/null, is at its end.)
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLHUP)) return;
    }
    struct stat st {};
    if (n < 0) notice(printable(path_) + ": " + std::strerror(errno) + "; the replay ends here");
    else if (!stream_ && saysItsSize_ && fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) < read_)
        // Another program cut the file short under the replay: its end is no
        // end of the capture.
        notice(printable(path_) + ": the file shrank to " + std::to_string(st.st_size) + " bytes while " +
               std::to_string(read_) + " were replayed; the replay ends here");
    else if (timed_ && reader_.partial())
        notice(printable(path_) + ": the capture ends within a block; the replay ends there");
    reachedEnd();
}

void FileReplay::reachedEnd() {
    if (eof_) return;
    eof_ = true;
    const std::string name = printable(path_) + ": ";
    const auto packets = [](std::uint64_t n) { return std::to_string(n) + (n == 1 ? " packet" : " packets"); };
    const auto& links = reader_.linkTypes();
    const bool others = links.size() - std::count(links.begin(), links.end(), pcapng::kSerialLink) > 1;
    if (otherLink_)
        notice(name + packets(otherLink_) + " of " + pcapng::linkTypeName(firstOtherLink_) +
               (others ? " and other link types" : "") + " were passed over: no serial line's bytes");
    if (reader_.undescribed())
        notice(name + packets(reader_.undescribed()) + " on interface " + std::to_string(reader_.firstUndescribed()) +
               " (or others the capture does not describe) were passed over");
    if (jumps_)
        notice(name + packets(jumps_) +
               " came in a second after the one before: their time jumped by more than a year");
}

bool FileReplay::fill() {
    if (position_ < chunk_.size()) return true;
    if (eof_ || stream_) return false;  // a stream is read when poll finds input
    readChunk(start_);
    return position_ < chunk_.size();
}

bool FileReplay::nextPacket() {
    while (!haveNext_) {
        pcapng::Packet packet;
        const pcapng::Reader::Result result = reader_.next(packet);
        if (result == pcapng::Reader::Result::Packet) {
            haveNext_ = take(packet);
        } else if (result == pcapng::Reader::Result::Broken) {
            if (!eof_) notice(printable(path_) + ": " + reader_.fault() + "; the replay ends here");
            reachedEnd();
            return false;
        } else if (eof_ || stream_) {
            return false;  // a stream is read when poll finds input
        } else {
            readChunk(start_);
        }
    }
    return true;
}

bool FileReplay::take(const pcapng::Packet& packet) {
    if (packet.linkType != pcapng::kSerialLink) {
        if (otherLink_++ == 0) firstOtherLink_ = packet.linkType;
        return false;
    }
    if (packet.section != section_) {
        section_ = packet.section;
        chosen_ = reader_.hasSerialInterface(port_) ? port_ : std::string(packet.interface);
        tapped_ = reader_.hasSerialInterface(chosen_ + std::string(pcapng::kPcSide));
        nextPlace_.valid = false;
    }
    const bool pc = tapped_ && pcapng::isPcSide(packet.interface, chosen_);
    if ((packet.interface != chosen_ && !pc) || packet.size == 0) return false;
    nextSide_ = pc ? LineSide::Pc : tapped_ ? LineSide::Tower : LineSide::Unknown;
    place(packet);
    next_.assign(packet.data, packet.data + packet.size);
    nextTaken_ = 0;
    return true;
}

void FileReplay::place(const pcapng::Packet& packet) {
    // A part's first packet comes in at the start, or a while after the part
    // before it; the others as far after it as in the capture. The times are
    // the file's: a jump of centuries must not overflow the arithmetic, nor
    // hold the replay up for good.
    const std::int64_t after = lastDue_ == kLongAgo ? start_ : lastDue_ + kPartGap;
    if (!nextPlace_.valid) nextPlace_ = {after, packet.time, true};
    const __int128 due = __int128{nextPlace_.base} + (__int128{packet.time} - nextPlace_.origin);
    if (due > __int128{after} + kLongestPause) {
        ++jumps_;
        nextPlace_ = {after, packet.time, true};
        nextDue_ = after;
        return;
    }
    nextDue_ = std::max<std::int64_t>(lastDue_, static_cast<std::int64_t>(std::max(due, __int128{kLongAgo})));
}

void FileReplay::release(std::int64_t now) {
    // Each stretch comes in as a host read brings bytes: one character time
    // apart, the last at its moment; a long one a piece at a time.
    while (nextPacket() && nextDue_ <= now && roomForNext()) {
        if (nextTaken_ == 0) {
            stamps_.read(static_cast<long>(next_.size()), nextDue_, characterTime_);
            lastDue_ = nextDue_;
            place_ = nextPlace_;
        }
        const std::size_t end = std::min(next_.size(), nextTaken_ + kPiece);
        for (; nextTaken_ < end; ++nextTaken_)
            pending_.push_back({next_[nextTaken_], 0, stamps_.at(static_cast<long>(nextTaken_)), nextSide_});
        if (nextTaken_ < next_.size()) break;
        haveNext_ = false;
    }
}

void FileReplay::service(std::int64_t now) {
    if (programmed_ && start_ == kNever) start_ = now;
    if (start_ == kNever) return;
    if (wantsInput()) readChunk(now);
    if (timed_) release(now);
}

bool FileReplay::wantsInput() const { return stream_ && !eof_ && (timed_ ? !haveNext_ : position_ >= chunk_.size()); }

std::int64_t FileReplay::nextServiceDue() const { return programmed_ && start_ == kNever ? 0 : kNever; }

std::int64_t FileReplay::nextArrival() const {
    return start_ != kNever && timed_ && haveNext_ && roomForNext() ? nextDue_ : kNever;
}

bool FileReplay::roomForNext() const {
    // Bytes come in only while they fit within the hold limit.
    return pending_.empty() || pending_.hasRoomFor(std::min(next_.size() - nextTaken_, kPiece));
}

const RxByte* FileReplay::peek() {
    if (timed_) return pending_.empty() ? nullptr : &pending_.front();
    if (start_ == kNever || !fill()) return nullptr;
    current_ = {chunk_[position_], 0, stream_ ? chunkTime_ : start_};
    return &current_;
}

void FileReplay::pop() {
    if (timed_) pending_.pop_front();
    else ++position_;
}

std::size_t FileReplay::flushInput(std::int64_t now) {
    if (waits() || start_ == kNever) return 0;  // nothing of it is lost, or nothing came yet
    // Also the stretches due by now that the hold limit kept back.
    std::size_t dropped = 0;
    do {
        dropped += pending_.size();
        pending_.clear();
        release(now);
    } while (!pending_.empty());
    return dropped;
}

bool FileReplay::finished() {
    if (start_ == kNever) return false;
    if (timed_) return eof_ && !haveNext_ && pending_.empty();
    return !fill() && eof_;
}

bool FileReplay::captureTime(std::int64_t now, std::int64_t& time) const {
    // The part whose first bytes have come in by now gives the time.
    const Placement& part = haveNext_ && nextPlace_.valid && now >= nextPlace_.base ? nextPlace_ : place_;
    if (!part.valid) return false;
    time = part.origin + (now - part.base);
    return true;
}

}  // namespace platform
