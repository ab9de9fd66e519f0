#include "platform/host/Output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/host/Signals.h"

namespace platform {

namespace {
std::string gFailure;
// Descriptors made non-blocking for the end, with their flags before.
std::array<std::pair<int, int>, 4> gChanged{{{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}};

// Waits until `fd` takes more, or a signal comes. The signal's wake-up byte
// is taken here (its record stays for the main flow), so a wake that came
// earlier cannot make this wait return again and again.
void waitWritable(int fd) {
    pollfd polls[2] = {{fd, POLLOUT, 0}, {wakeFd(), POLLIN, 0}};
    if (::poll(polls, wakeFd() >= 0 ? 2 : 1, -1) > 0 && (polls[1].revents & POLLIN)) drainWakes();
}

void fail(int err, const char* what) {
    if (!what) {
        endBySignal(SIGHUP);
        return;
    }
    if (err == EPIPE) {
        endBySignal(SIGPIPE);
        return;
    }
    if (gFailure.empty()) gFailure = std::string("cannot write to ") + what + ": " + std::strerror(err);
}
}  // namespace

bool writeAll(int fd, const char* data, std::size_t size, const char* what) {
    for (std::size_t done = 0; done < size;) {
        if (endComing()) stopBlocking(fd);
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        const int err = n < 0 ? errno : EIO;
        if (endComing()) return false;  // the end comes; nothing may hang it
        if (err == EINTR) continue;
        if (err == EAGAIN) {
            waitWritable(fd);
            continue;
        }
        fail(err, what);
        return false;
    }
    return true;
}

void stopBlocking(int fd) {
    for (auto& [changed, flags] : gChanged) {
        if (changed == fd) return;
        if (changed >= 0) continue;
        flags = fcntl(fd, F_GETFL);
        if (flags < 0 || (flags & O_NONBLOCK)) return;
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        changed = fd;
        return;
    }
}

const std::string& outputFailure() { return gFailure; }

void restoreOutputModes() {
    for (auto& [fd, flags] : gChanged)
        if (fd >= 0) fcntl(fd, F_SETFL, flags);
}

}  // namespace platform
