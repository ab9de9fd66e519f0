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

class HostOutput final : public OutputPolicy {
public:
    bool endComing(int fd) override {
        if (!platform::endComing()) return false;
        stopBlocking(fd);
        return true;
    }

    // The signal's wake-up byte is taken here (its record stays for the main
    // flow), so a wake that came earlier cannot make this wait return again
    // and again.
    void waitWritable(int fd) override {
        pollfd polls[2] = {{fd, POLLOUT, 0}, {wakeFd(), POLLIN, 0}};
        if (::poll(polls, wakeFd() >= 0 ? 2 : 1, -1) > 0 && (polls[1].revents & POLLIN)) drainWakes();
    }

    void failed(int fd, int err, const char* what) override {
        if (!what) {
            endBySignal(SIGHUP);
            return;
        }
        // A pipe the caller gave as standard output or error; a log or
        // record that is a FIFO whose reader went away is a write error like
        // any other.
        if (err == EPIPE && fd <= STDERR_FILENO) {
            endBySignal(SIGPIPE);
            return;
        }
        if (gFailure.empty()) gFailure = std::string("cannot write to ") + what + ": " + std::strerror(err);
    }
};
}  // namespace

void useHostOutput() {
    static HostOutput output;
    setOutputPolicy(&output);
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
