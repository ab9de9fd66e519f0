#include "platform/line/DeviceSource.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/base/Notice.h"

namespace platform {

namespace {
constexpr StreamWords kWords{"the device",   "the device", "the device is there", "the device is back",
                             "end of input", true};  // the USB tower's read times out while there is no data
constexpr std::int64_t kQuietBeforeKeepAlive = 100'000'000;
// The tower hears its own transmission: the echo is the first byte to come
// after a keep-alive, two character times later plus what a USB serial
// adapter adds, and read as much later as a busy host takes to get to it.
// One that has not come within a second never will.
constexpr std::int64_t kEchoWait = 1'000'000'000;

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

DeviceSource::DeviceSource(std::string path) : StreamSource(printable(path), kWords), path_(std::move(path)) {}

DeviceSource::~DeviceSource() { restore(); }

bool DeviceSource::open(std::string& error, bool wait) {
    const int err = openDevice(error);
    if (err == 0) return true;
    if (!wait || (err != ENOENT && err != ENODEV && err != ENXIO)) return false;
    awaitFromStart(name_ + ": " + std::strerror(err));
    return true;
}

int DeviceSource::openDevice(std::string& error) {
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(path_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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
        // Before the system has set its line, its set-up clears the receiver
        // anyway: nothing to say.
        dropForeign(haveLine_ ? "before its line was set again" : nullptr);
    }
    markState_ = 0;
    return 0;
}

void DeviceSource::close() {
    ::close(fd_);
    markState_ = 0;
}

void DeviceSource::applyLine() {
    TtyState base;
    if (!ttyGet(fd_, base)) return;
    const TtyState requested = ttyRequest(base, line_);
    if (!ttySet(fd_, requested)) {
        notice(name_ + ": the device refused the line settings (" + std::strerror(errno) + ")");
        return;
    }
    ttySetModemLines(fd_, line_.dtr, line_.rts);
    TtyState got;
    if (ttyGet(fd_, got) && got.ospeed && got.ospeed != requested.ospeed)
        notice(name_ + ": asked for " + std::to_string(requested.ospeed) + " bit/s, the driver set " +
               std::to_string(got.ospeed));
}

void DeviceSource::setLine(const LineSettings& line) {
    StreamSource::setLine(line);
    if (fd_ >= 0 && tty_) applyLine();
}

std::size_t DeviceSource::flushInput(std::int64_t now) {
    // The kernel's bytes are read rather than flushed, so that they are
    // counted as the line brought them (with PARMRK a data 0xFF comes
    // doubled, a byte with an error as three), and a parity mark cut by
    // the moment goes on in the next read.
    const std::size_t held = StreamSource::flushInput(now);
    return held + (fd_ >= 0 && tty_ ? dropWaiting(now) : 0);
}

void DeviceSource::transmit(std::uint8_t byte) {
    if (fd_ >= 0) {
        // The line is not flow-controlled; a byte the device cannot take is lost.
        [[maybe_unused]] ssize_t n = ::write(fd_, &byte, 1);
    }
}

bool DeviceSource::drained() const { return fd_ < 0 || !tty_ || ttyOutputQueued(fd_) == 0; }

void DeviceSource::take(const std::uint8_t* data, long count, std::int64_t now) {
    lastInput_ = now;
    for (long i = 0; i < count; ++i) {
        const std::uint8_t c = data[i];
        if (!tty_) {
            keep(c, 0, i, now);
            continue;
        }
        // With PARMRK: FF FF is a data FF, FF 00 x a byte x with a parity or
        // framing error, FF 00 00 a break.
        switch (markState_) {
            case 0:
                if (c == 0xFF) markState_ = 1;
                else keep(c, 0, i, now);
                break;
            case 1:
                if (c == 0x00) {
                    markState_ = 2;
                } else {
                    keep(0xFF, 0, i, now);
                    if (c != 0xFF) keep(c, 0, i, now);
                    markState_ = 0;
                }
                break;
            default:
                keep(c, static_cast<std::uint8_t>(c ? kParityError : kBreakInterrupt | kFramingError), i, now);
                markState_ = 0;
                break;
        }
    }
}

void DeviceSource::keep(std::uint8_t byte, std::uint8_t errors, long index, std::int64_t now) {
    const bool echo = echoAwaited_ && byte == 0xFF && !errors && now <= echoUntil_;
    echoAwaited_ = false;  // whatever came first was the echo, or there is none
    if (!echo) hold(byte, errors, index);
}

void DeviceSource::keepAlive(std::int64_t now) {
    if (keepAlivePeriod_ == 0 || fd_ < 0 || !tty_ || !haveLine_) return;
    if (now - lastInput_ < kQuietBeforeKeepAlive || now - lastKeepAlive_ < keepAlivePeriod_) return;
    const std::uint8_t byte = 0xFF;
    if (::write(fd_, &byte, 1) == 1) {
        lastKeepAlive_ = now;
        echoAwaited_ = true;
        echoUntil_ = now + kEchoWait;
    }
}

void DeviceSource::service(std::int64_t now) {
    keepAlive(now);
    if (fd_ >= 0) {
        readAvailable(now);
        return;
    }
    if (!retryDue(now)) return;
    std::string error;
    if (openDevice(error) == 0) back();
    else retryLater(now);
}

std::int64_t DeviceSource::nextServiceDue() const {
    if (fd_ < 0) return retryAt();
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
    stopRetrying();
}

void DeviceSource::suspend() { putBack(); }

void DeviceSource::resume() {
    if (fd_ < 0 || !tty_) return;
    ttyExclusive(fd_, true);
    if (haveLine_) applyLine();
    dropForeign("while the program was stopped");
    markState_ = 0;
}

// What waited in the device came before the line was ours (it came back,
// appeared late, or the program was stopped): without parity marks, maybe at
// another rate. Read as marked, FF 00 x would be a byte x with a parity
// error, so it is dropped; a loss the user is told of, `when` it came.
void DeviceSource::dropForeign(const char* when) {
    const std::size_t dropped = ttyFlushInput(fd_);
    if (when && dropped > 0)
        noticeAmount(name_ + ": dropped " + std::to_string(dropped) + " bytes that came " + when +
                         " (in the device's own settings)",
                     name_ + ": dropped bytes that came " + when + " (in the device's own settings)", dropped, "bytes");
}

}  // namespace platform
