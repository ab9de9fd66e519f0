#include "platform/base/WriteAll.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {
// A write that waits while the descriptor is full and gives up on an error.
class PlainOutput final : public OutputPolicy {
public:
    bool endComing(int) override { return false; }
    void waitWritable(int fd) override {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, -1);
    }
    void failed(int, int, const char*) override {}
};

PlainOutput gPlain;
OutputPolicy* gPolicy = &gPlain;
}  // namespace

void setOutputPolicy(OutputPolicy* policy) { gPolicy = policy ? policy : &gPlain; }

bool writeAll(int fd, const char* data, std::size_t size, const char* what) {
    for (std::size_t done = 0; done < size;) {
        const bool ending = gPolicy->endComing(fd);
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        const int err = n < 0 ? errno : EIO;
        if (ending || gPolicy->endComing(fd)) return false;  // the end comes; nothing may hang it
        if (err == EINTR) continue;
        if (err == EAGAIN) {
            gPolicy->waitWritable(fd);
            continue;
        }
        gPolicy->failed(fd, err, what);
        return false;
    }
    return true;
}

}  // namespace platform
