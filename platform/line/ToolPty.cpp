#include "platform/line/ToolPty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/base/Notice.h"

namespace platform {

namespace {
constexpr std::string_view kPtsFolder = "/dev/pts/";

// Whether the master reads as hung up: no tool holds the slave.
bool hungUp(int master) {
    pollfd p{master, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

// The first settings of the slave: a fresh pseudo-terminal's (its rate and
// character format), raw, and EXTPROC, so that a tool's change of them is
// told to the master. No parity marks: a tool that keeps them would read a
// data 0xFF doubled.
TtyState firstSettings(const TtyState& fresh) {
    TtyState s = ttyRaw(fresh);
    s.lflag |= ttyBits().extproc;
    return s;
}
}  // namespace

bool ToolPty::open(const std::string& path, std::string& error) {
    const std::string name = "--tap " + printable(path) + ": ";
    if (path.find(':') != std::string::npos) {
        // nqc takes what follows a colon in its port's name for options.
        error = name + "a path with a colon cannot be given to nqc -S; give one without";
        return false;
    }
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char slave[PATH_MAX];
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, slave, sizeof slave) != 0 || !ttyPacketMode(master_)) {
        error = name + "cannot make a pseudo-terminal: " + std::strerror(errno);
        close();
        return false;
    }
    slave_ = slave;
    TtyState base;
    // The first settings as the driver keeps them, to be compared with.
    if (!ttyGet(master_, base) || !ttySet(master_, firstSettings(base)) || !ttyGet(master_, first_)) {
        error = name + "cannot set up the pseudo-terminal " + slave_ + ": " + std::strerror(errno);
        close();
        return false;
    }
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    poll_ = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{EPOLLIN, {}};
    if (watch_ < 0 || ::inotify_add_watch(watch_, slave, IN_OPEN | IN_CLOSE) < 0 || poll_ < 0 ||
        ::epoll_ctl(poll_, EPOLL_CTL_ADD, watch_, &event) != 0) {
        error = name + "cannot watch " + slave_ + " for a tool: " + std::strerror(errno);
        close();
        return false;
    }
    if (!makeLink(path, error)) {
        close();
        return false;
    }
    if (!hungUp(master_)) attach(true);
    return true;
}

bool ToolPty::makeLink(const std::string& path, std::string& error) {
    const std::string name = "--tap " + printable(path) + ": ";
    if (::symlink(slave_.c_str(), path.c_str()) == 0) {
        path_ = path;
        return true;
    }
    if (errno != EEXIST) {
        error = name + "cannot make the link: " + std::strerror(errno);
        return false;
    }
    // A link left by a tap that is gone points to a pseudo-terminal that is
    // no more: it is taken over. Anything else is someone's.
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    struct stat st {};
    const bool stale = n > 0 && std::string_view(target, static_cast<std::size_t>(n)).starts_with(kPtsFolder) &&
                       ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
    if (!stale) {
        error = name +
                (n > 0 ? "is a link to " + printable(std::string(target, static_cast<std::size_t>(n))) +
                             ", which is in use or no tap's"
                       : std::string("exists and is no link")) +
                "; give a path where nothing is";
        return false;
    }
    if (::unlink(path.c_str()) != 0 || ::symlink(slave_.c_str(), path.c_str()) != 0) {
        error = name + "cannot replace the stale link: " + std::strerror(errno);
        return false;
    }
    path_ = path;
    return true;
}

bool ToolPty::watched() {
    std::uint8_t events[4096];
    bool any = false;
    while (::read(watch_, events, sizeof events) > 0) any = true;
    return any;
}

void ToolPty::attach(bool on) {
    // The master is waited on only while a tool holds the slave: without
    // one it reads as hung up, at every look.
    epoll_event event{EPOLLIN, {}};
    ::epoll_ctl(poll_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, master_, &event);
    attached_ = on;
}

void ToolPty::gone() {
    attach(false);
    ttySet(master_, first_);
}

ToolPty::Input ToolPty::read(std::uint8_t* data, std::size_t size, std::size_t& count) {
    count = 0;
    // What the watch says (a tool opened or closed the slave) only wakes
    // the look; whether a tool holds the slave is the master's to tell.
    const bool opensOrCloses = watched();
    if (!attached_) {
        if (!opensOrCloses || hungUp(master_)) return Input::Nothing;
        attach(true);
        return Input::Attached;
    }
    if (opensOrCloses && hungUp(master_)) {
        gone();
        return Input::Gone;
    }
    std::uint8_t buffer[4097];
    const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, size + 1));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Input::Nothing;
    if (n <= 0) {
        gone();
        return Input::Gone;
    }
    if (buffer[0] != 0) {
        if (!(buffer[0] & ttyBits().packetIoctl)) return Input::Nothing;
        TtyState now;
        if (!ttyGet(master_, now)) return Input::Nothing;
        // The word of the tap's own setting of the first settings, read
        // once the next tool is there, before it set its own.
        if (std::memcmp(&now, &first_, sizeof now) == 0) return Input::Nothing;
        // A tool whose settings dropped EXTPROC would not be heard again.
        if (!(now.lflag & ttyBits().extproc)) {
            now.lflag |= ttyBits().extproc;
            ttySet(master_, now);
        }
        return Input::Settings;
    }
    count = static_cast<std::size_t>(n - 1);
    std::memcpy(data, buffer + 1, count);
    return count ? Input::Bytes : Input::Nothing;
}

LineSettings ToolPty::settings() const {
    TtyState now;
    return ttyGet(master_, now) ? ttyPtyLine(now) : ttyPtyLine(first_);
}

std::size_t ToolPty::write(const std::uint8_t* data, std::size_t size) {
    if (!attached_ || size == 0) return size;
    const ssize_t n = ::write(master_, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    return errno == EAGAIN || errno == EINTR ? 0 : size;
}

void ToolPty::close() {
    if (!path_.empty()) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path_.c_str(), target, sizeof target - 1);
        if (n > 0 && slave_.compare(0, std::string::npos, target, static_cast<std::size_t>(n)) == 0)
            ::unlink(path_.c_str());
        path_.clear();
    }
    for (int fd : {poll_, watch_, master_})
        if (fd >= 0) ::close(fd);
    poll_ = watch_ = master_ = -1;
    attached_ = false;
}

}  // namespace platform
