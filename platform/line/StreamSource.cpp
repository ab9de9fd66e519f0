/*
 * Moves bytes from a non-blocking descriptor to the subclass's take(), and keeps track of losing
 * the stream and trying again. retryAt_ holds that state: kNever means no attempt is wanted, 0
 * that the stream is missing but the wait has not begun, any other value the moment of the next
 * attempt.
 */
#include "platform/line/StreamSource.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/Notice.h"

namespace platform {

void StreamSource::readAvailable(std::int64_t now) {
    std::uint8_t buffer[4096];
    for (std::size_t taken = 0; taken < kReadBudget && pending_.hasRoomFor(sizeof buffer);) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            // The stamps come first, because hold(), called from take(), looks up each byte's time
            // in them.
            stamps_.read(n, now, line_.characterTime());
            take(buffer, n, now);
            taken += static_cast<std::size_t>(n);
            // A short read means the descriptor is most likely empty, which saves a further call
            // that would give EAGAIN.
            if (n < static_cast<ssize_t>(sizeof buffer)) break;
            continue;
        }
        // Non-blocking reads say "nothing yet" with EAGAIN; 0 is the end (a
        // hung-up tty, the end of a device's data, a closed connection).
        if (n == 0) {
            lost(words_.endOfInput);
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && !(errno == ETIMEDOUT && words_.timeoutIsQuiet)) {
            lost(std::strerror(errno));
        }
        break;
    }
}

std::size_t StreamSource::dropWaiting(std::int64_t now) {
    int waiting = 0;
    if (::ioctl(fd_, FIONREAD, &waiting) != 0) return 0;
    std::size_t dropped = 0;
    std::uint8_t buffer[4096];
    // Only the count taken above is read, so later bytes stay: 5000 waiting bytes go as 4096 and
    // 904.
    for (long left = waiting; left > 0;) {
        const ssize_t n = ::read(fd_, buffer, static_cast<std::size_t>(std::min<long>(left, sizeof buffer)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        stamps_.read(n, now, line_.characterTime());
        take(buffer, n, now);
        left -= n;
        // Counts decoded bytes, not raw ones, as decoding may take some out.
        dropped += pending_.size();
        pending_.clear();
    }
    return dropped;
}

void StreamSource::lost(const char* why) {
    // The notice goes out before close(), as `why` may point to strerror's buffer, which a later
    // call can overwrite.
    notice(name_ + ": " + why + "; the line is quiet until " + words_.lost + " is back");
    close();
    fd_ = -1;
    retryAt_ = 0;
}

void StreamSource::awaitFromStart(const std::string& reason) {
    notice(reason + "; waiting for " + words_.awaited);
    awaited_ = true;
    retryAt_ = 0;
}

bool StreamSource::retryDue(std::int64_t now) {
    if (retryAt_ == kNever) return false;
    // lost() knows no time, so the first call here starts the wait and answers false.
    if (retryAt_ == 0) retryAt_ = now + kRetryInterval;
    return now >= retryAt_;
}

void StreamSource::back() {
    retryAt_ = kNever;
    notice(name_ + ": " + (awaited_ ? words_.there : words_.back));
    awaited_ = false;
}

}  // namespace platform
