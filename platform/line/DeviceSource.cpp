#include "platform/line/DeviceSource.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/base/Notice.h"

namespace platform {

namespace {
constexpr std::int64_t kRetryInterval = kNsPerSecond;
constexpr std::size_t kWantMore = 256;        // wait on the device only below this
constexpr std::int64_t kQuietBeforeKeepAlive = 100'000'000;
// The echo comes back once the byte has gone out and in again (two character
// times) plus what the host and a USB serial adapter add (30 ms).
constexpr std::int64_t kEchoLatency = 30'000'000;

std::string accessHint(const std::string& path) {
    if (path.find("legousbtower") != std::string::npos)
        return "the USB tower's node is root-only unless a udev rule grants access, e.g. "
               "SUBSYSTEM==\"usbmisc\", KERNEL==\"legousbtower*\", MODE=\"0666\"";
    return "add your user to the group that owns it (ls -l " + printable(path) +
           "; usually: sudo usermod -aG dialout $USER, then log in again)";
}

std::string openError(const std::string& path, int err) {
    std::string text = printable(path) + ": " + std::strerror(err);
    switch (err) {
        case EACCES:
        case EPERM: return text + " - " + accessHint(path);
        case ENOENT:
        case ENODEV:
        case ENXIO: return text + " - is the receiver plugged in, and is the path right?";
        case EBUSY: return text + " - another program is using it; close that one first";
        default: return text;
    }
}
}  // namespace

DeviceSource::DeviceSource(std::string path) : path_(std::move(path)) {}

DeviceSource::~DeviceSource() { restore(); }

bool DeviceSource::open(std::string& error, bool wait) {
    const int err = openDevice(error);
    if (err == 0) return true;
    if (!wait || (err != ENOENT && err != ENODEV && err != ENXIO)) return false;
    notice(printable(path_) + ": " + std::strerror(err) + "; waiting for the device");
    awaited_ = true;
    retryAt_ = 0;
    return true;
}

int DeviceSource::openDevice(std::string& error) {
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        error = openError(path_, err);
        return err;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = openError(path_, EBUSY);
        ::close(fd);
        return EBUSY;
    }
    fd_ = fd;
    tty_ = ttyIsTerminal(fd);
    if (tty_) {
        ttyExclusive(fd, true);
        TtyState now;
        if (!haveOriginal_ && ttyGet(fd, now)) {
            original_ = now;
            haveOriginal_ = true;
        }
        if (haveLine_) applyLine();
        else ttySet(fd, ttyRequest(original_, line_));
    }
    markState_ = 0;
    return 0;
}

void DeviceSource::gone(const char* why) {
    notice(printable(path_) + ": " + why + "; the line is quiet until the device is back");
    ::close(fd_);
    fd_ = -1;
    markState_ = 0;
    retryAt_ = 0;
}

void DeviceSource::applyLine() {
    TtyState base;
    if (!ttyGet(fd_, base)) return;
    const TtyState requested = ttyRequest(base, line_);
    if (!ttySet(fd_, requested)) {
        notice(printable(path_) + ": the device refused the line settings (" + std::strerror(errno) + ")");
        return;
    }
    ttySetModemLines(fd_, line_.dtr, line_.rts);
    TtyState got;
    if (ttyGet(fd_, got) && got.ospeed && got.ospeed != requested.ospeed)
        notice(printable(path_) + ": asked for " + std::to_string(requested.ospeed) + " bit/s, the driver set " +
               std::to_string(got.ospeed));
}

void DeviceSource::setLine(const LineSettings& line) {
    line_ = line;
    haveLine_ = true;
    if (fd_ >= 0 && tty_) applyLine();
}

const RxByte* DeviceSource::peek() { return pending_.empty() ? nullptr : &pending_.front(); }

void DeviceSource::pop() { pending_.pop_front(); }

void DeviceSource::flushInput() {
    pending_.clear();
    markState_ = 0;
    if (fd_ >= 0 && tty_) ttyFlushInput(fd_);
}

void DeviceSource::transmit(std::uint8_t byte) {
    if (fd_ >= 0) {
        // The line is not flow-controlled; a byte the device cannot take is lost.
        [[maybe_unused]] ssize_t n = ::write(fd_, &byte, 1);
    }
}

void DeviceSource::take(const unsigned char* data, long count, std::int64_t now) {
    stamps_.read(count, now, line_.characterTime());
    lastInput_ = now;
    for (long i = 0; i < count; ++i) {
        const unsigned char c = data[i];
        const std::int64_t at = stamps_.at(i);
        if (!tty_) {
            if (!isEcho(c, 0, now)) pending_.push_back({c, 0, at});
            continue;
        }
        // With PARMRK: FF FF is a data FF, FF 00 x a byte x with a parity or
        // framing error, FF 00 00 a break.
        switch (markState_) {
            case 0:
                if (c == 0xFF) markState_ = 1;
                else pending_.push_back({c, 0, at});
                break;
            case 1:
                if (c == 0x00) {
                    markState_ = 2;
                } else {
                    if (!isEcho(0xFF, 0, now)) pending_.push_back({0xFF, 0, at});
                    if (c != 0xFF) pending_.push_back({c, 0, at});
                    markState_ = 0;
                }
                break;
            default:
                pending_.push_back({c, static_cast<std::uint8_t>(c ? kParityError : kBreakInterrupt | kFramingError), at});
                markState_ = 0;
                break;
        }
    }
}

bool DeviceSource::isEcho(std::uint8_t byte, std::uint8_t errors, std::int64_t now) {
    if (byte != 0xFF || errors || now > echoUntil_) return false;
    echoUntil_ = kLongAgo;  // one echo per keep-alive
    return true;
}

void DeviceSource::keepAlive(std::int64_t now) {
    if (keepAlivePeriod_ == 0 || fd_ < 0 || !tty_ || !haveLine_) return;
    if (now - lastInput_ < kQuietBeforeKeepAlive || now - lastKeepAlive_ < keepAlivePeriod_) return;
    const std::uint8_t byte = 0xFF;
    if (::write(fd_, &byte, 1) == 1) {
        lastKeepAlive_ = now;
        echoUntil_ = now + 2 * line_.characterTime() + kEchoLatency;
    }
}

void DeviceSource::service(std::int64_t now) {
    keepAlive(now);
    if (fd_ < 0) {
        if (retryAt_ == kNever) return;
        if (retryAt_ == 0) retryAt_ = now + kRetryInterval;
        if (now < retryAt_) return;
        std::string error;
        if (openDevice(error) == 0) {
            retryAt_ = kNever;
            notice(printable(path_) + (awaited_ ? ": the device is there" : ": the device is back"));
            awaited_ = false;
        } else {
            retryAt_ = now + kRetryInterval;
        }
        return;
    }
    unsigned char buffer[4096];
    for (std::size_t taken = 0; taken < kReadBudget && pending_.hasRoomFor(sizeof buffer);) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            take(buffer, n, now);
            taken += static_cast<std::size_t>(n);
            if (n < static_cast<ssize_t>(sizeof buffer)) break;
            continue;
        }
        if (n == 0) {
            // Non-blocking reads say "nothing yet" with EAGAIN; 0 is the end
            // (a hung-up tty, the end of a device's data).
            gone("end of input");
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == ETIMEDOUT) break;  // the USB tower's "no data yet"
        gone(std::strerror(errno));
        break;
    }
}

int DeviceSource::paceSlack() const { return kHostPaceSlack; }

bool DeviceSource::wantsInput() const { return pending_.size() < kWantMore; }

std::int64_t DeviceSource::nextServiceDue() const {
    if (fd_ < 0) return retryAt_;
    if (keepAlivePeriod_ == 0 || !tty_ || !haveLine_) return kNever;
    return std::max(lastInput_ + kQuietBeforeKeepAlive, lastKeepAlive_ + keepAlivePeriod_);
}

// The device's own settings back and its exclusive use given up; safe in a
// signal handler (system calls alone).
void DeviceSource::putBack() {
    if (fd_ < 0 || !tty_) return;
    if (haveOriginal_) ttySet(fd_, original_);
    ttyExclusive(fd_, false);
}

void DeviceSource::restore() {
    if (fd_ < 0) return;
    putBack();
    ::close(fd_);  // and with it the lock
    fd_ = -1;
    retryAt_ = kNever;
}

void DeviceSource::suspend() { putBack(); }

void DeviceSource::resume() {
    if (fd_ < 0 || !tty_) return;
    ttyExclusive(fd_, true);
    if (haveLine_) applyLine();
}

}  // namespace platform
