/*
 * Lays the pulses and spaces a LIRC device reports on the machine's clock as lit and dark
 * stretches, from which the light line underneath makes its bytes. service() drives it: it reopens
 * a device that is away, reads the words that are there, marks them on light_ and ends with at().
 * t_, dark_ and anchored_ carry the position from one read to the next, so words must be taken in
 * the order they came.
 */
#include "platform/line/LircSource.h"

#include <fcntl.h>
#include <linux/lirc.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/Notice.h"
#include "platform/line/PortDetection.h"

namespace platform {

namespace {
constexpr std::int64_t kUs = 1000;
// How late a driver hands on what it measured: darkness after a pulse is
// taken as known up to this long before now.
constexpr std::int64_t kDelay = 20 * kUs * 1000;
// A space this long is a pause between transmissions: the light after it is
// put where it came by the clock.
constexpr std::int64_t kGap = kNsPerSecond / 10;
constexpr std::int64_t kRetry = kNsPerSecond;
}  // namespace

LircSource::LircSource(std::string path) : path_(std::move(path)) {}

LircSource::~LircSource() {
    if (fd_ >= 0) ::close(fd_);
}

std::string LircSource::facts(int fd) {
    std::uint32_t features = 0;
    if (::ioctl(fd, LIRC_GET_FEATURES, &features) != 0) return "";
    if (!(features & LIRC_CAN_REC_MODE2)) return "LIRC device without raw reception (mode2)";
    std::string text = "LIRC receiver";
    std::uint32_t resolution = 0;
    if ((features & LIRC_CAN_GET_REC_RESOLUTION) && ::ioctl(fd, LIRC_GET_REC_RESOLUTION, &resolution) == 0 &&
        resolution)
        text += ", resolution " + std::to_string(resolution) + " µs";
    if (features & LIRC_CAN_MEASURE_CARRIER) text += ", measures the carrier";
    return text;
}

// The descriptor goes to readFrom() only once the device has taken mode2; on a failure after the
// open it is closed here, with the reason in `error`.
bool LircSource::openDevice(std::string& error) {
    const std::string name = printable(path_) + ": ";
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT || err == ENODEV || err == ENXIO)
            error = name + "not there: load the IR receiver's driver (on a Raspberry Pi: dtoverlay=gpio-ir,gpio_pin=N "
                           "in config.txt) or give its /dev/lircN";
        else if (err == EBUSY)
            error = name + "busy: another program reads it (lircd?): stop that first (systemctl stop lircd.socket "
                           "lircd.service)";
        else if (err == EACCES || err == EPERM) error = name + describePort(path_);
        else error = name + std::strerror(err);
        return false;
    }
    std::uint32_t features = 0, mode = LIRC_MODE_MODE2;
    if (::ioctl(fd, LIRC_GET_FEATURES, &features) != 0) {
        error = name + "no LIRC receiver: give an IR receiver's /dev/lircN (or replay a capture with file:PATH)";
    } else if (!(features & LIRC_CAN_REC_MODE2)) {
        error = name + "a LIRC device that gives no raw timings (mode2): a transmitter, or a receiver that decodes " +
                "codes itself; give a raw IR receiver's /dev/lircN";
    } else if (::ioctl(fd, LIRC_SET_REC_MODE, &mode) != 0) {
        error = name + "does not take mode2 reception: " + std::strerror(errno);
    } else {
        // Ask for what the driver can tell beside the lengths: a receiver
        // that cannot simply does not.
        std::uint32_t on = 1;
        if (features & LIRC_CAN_MEASURE_CARRIER) ::ioctl(fd, LIRC_SET_MEASURE_CARRIER_MODE, &on);
        if (features & LIRC_CAN_SET_REC_TIMEOUT) ::ioctl(fd, LIRC_SET_REC_TIMEOUT_REPORTS, &on);
        notice("lirc:" + printable(path_) + ": " + facts(fd));
        readFrom(fd);
        return true;
    }
    ::close(fd);
    return false;
}

// True does not mean the device is open: with `wait` and no such path, fd_ stays -1 and service()
// does the opening later. A path that exists but cannot be used fails even with `wait`.
bool LircSource::open(std::string& error, bool wait) {
    if (openDevice(error)) return true;
    if (!wait || ::access(path_.c_str(), F_OK) == 0) return false;
    notice(error + "; waiting for it");
    error.clear();
    retryAt_ = 0;
    return true;
}

// From here on the object owns `fd`. Bytes of a word cut short in an earlier stream are dropped,
// since they would shift every word of the new one; t_ is kept, so new light cannot land before
// light already marked.
void LircSource::readFrom(int fd) {
    fd_ = fd;
    partialSize_ = 0;
    anchored_ = false;
    dark_ = true;
}

// No clock is at hand here, so retryAt_ becomes 0, and the next service() counts the second from
// its own `now`.
void LircSource::lost(const std::string& why) {
    notice("lirc:" + printable(path_) + ": " + why + "; the line is quiet until the receiver is back");
    ::close(fd_);
    fd_ = -1;
    retryAt_ = 0;
}

// Taking the last word to end at `now`, each pulse or space ends at now - after. For pulse 500,
// space 300, pulse 400 (µs) `after` starts at 1200 and is 700 at the first pulse, which begins at
// now - 1200 µs if not anchored. Once anchored, lengths are added to t_ and the clock is not asked
// again until a gap.
void LircSource::take(const std::uint32_t* words, std::size_t count, std::int64_t now) {
    // What the words after each one add up to: where a gap ends by the clock.
    std::int64_t after = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (LIRC_IS_PULSE(words[i]) || LIRC_IS_SPACE(words[i])) after += LIRC_VALUE(words[i]) * kUs;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t word = words[i];
        const std::int64_t length = LIRC_VALUE(word) * kUs;
        if (LIRC_IS_PULSE(word) || LIRC_IS_SPACE(word)) after -= length;
        if (LIRC_IS_PULSE(word)) {
            if (!anchored_) t_ = std::max(t_, now - after - length);
            anchored_ = true;
            light_.mark(t_, t_ + length);
            t_ += length;
            dark_ = true;
        } else if (LIRC_IS_SPACE(word)) {
            t_ += length;
            // The clock overrules the length of such a space, but its end never falls before the
            // end of the light already marked.
            if (!anchored_ || length >= kGap) t_ = std::max(light_.end(), now - after);
            anchored_ = true;
            dark_ = false;
        } else if (LIRC_IS_TIMEOUT(word)) {
            anchored_ = false;  // the space that follows holds the whole gap
        } else if (LIRC_IS_OVERFLOW(word)) {
            notice("lirc:" + printable(path_) + ": the receiver's buffer overflowed: light was lost");
            anchored_ = false;
        } else if (LIRC_IS_FREQUENCY(word) && LIRC_VALUE(word) != carrier_) {
            carrier_ = LIRC_VALUE(word);
            notice("lirc:" + printable(path_) + ": carrier " + std::to_string(carrier_) + " Hz");
        }
    }
    // In the dark with t_ 50 ms ago, the line is known up to 20 ms ago; with t_ 5 ms ago, only up
    // to t_.
    light_.knownUntil(dark_ ? std::max(t_, now - kDelay) : t_);
}

void LircSource::readWords(std::int64_t now) {
    std::uint32_t words[1024];
    auto* bytes = reinterpret_cast<std::uint8_t*>(words);
    for (std::size_t taken = 0; taken < kReadBudget;) {
        std::memcpy(bytes, partial_, partialSize_);
        const ssize_t n = ::read(fd_, bytes + partialSize_, sizeof words - partialSize_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            lost(n == 0 ? "the receiver's stream ended" : std::strerror(errno));
            return;
        }
        const std::size_t have = partialSize_ + static_cast<std::size_t>(n);
        // Of 10 bytes, two words are taken and 2 bytes kept; the next read goes in behind those,
        // so the words stay aligned.
        partialSize_ = have % 4;
        std::memcpy(partial_, bytes + have - partialSize_, partialSize_);
        take(words, have / 4, now);
        taken += static_cast<std::size_t>(n);
        if (have < sizeof words) break;
    }
    // Also needed when nothing was read: known darkness grows with time alone.
    light_.knownUntil(dark_ ? std::max(t_, now - kDelay) : t_);
}

void LircSource::service(std::int64_t now) {
    if (fd_ < 0 && retryAt_ != kNever) {
        if (retryAt_ == 0) retryAt_ = now + kRetry;
        std::string error;
        if (now >= retryAt_) {
            if (openDevice(error)) {
                retryAt_ = kNever;
                notice("lirc:" + printable(path_) + ": the receiver is there");
            } else {
                retryAt_ = now + kRetry;
            }
        }
    }
    if (fd_ >= 0) readWords(now);
    at(now);
}

std::int64_t LircSource::nextServiceDue() const {
    if (fd_ < 0) return retryAt_ == 0 ? 0 : retryAt_;
    // A frame whose light has ended is decided once its darkness is known.
    if (dark_ && light_.end() > cursor()) return light_.end() + line().characterTime() + kDelay;
    return kNever;
}

}  // namespace platform
