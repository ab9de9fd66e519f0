#include "platform/line/RemoteSource.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/Notice.h"
#include "platform/line/Telnet.h"

namespace platform {

namespace {
constexpr StreamWords kWords{
    "the connection", "the server", "connected", "connected again", "the server closed the connection", false};
constexpr int kConnectTimeoutMs = 3000;  // for each address
constexpr std::int64_t kConnectTimeout = kConnectTimeoutMs * 1'000'000LL;
constexpr std::int64_t kConnectCheck = 20'000'000;  // how often a reconnect in progress is looked at

// "HOST:PORT" or "[V6ADDRESS]:PORT".
void split(const std::string& address, std::string& host, std::string& port) {
    const auto colon = address.rfind(':');
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
}
}  // namespace

RemoteSource::RemoteSource(std::string address, bool rfc2217)
    : StreamSource(printable(address), kWords), address_(std::move(address)), rfc2217_(rfc2217) {}

RemoteSource::~RemoteSource() {
    restore();
    if (addresses_) freeaddrinfo(addresses_);
}

bool RemoteSource::open(std::string& error, bool wait) {
    // The name is looked up once, here: a lookup may block, and the
    // reconnects run in the main flow.
    std::string host, port;
    split(address_, host, port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (const int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses_); e != 0) {
        error = name_ + ": " + gai_strerror(e);
        return false;
    }
    if (connect(error)) return true;
    if (!wait) {
        error += " - is the serial port server running there?";
        return false;
    }
    awaitFromStart(error);
    return true;
}

namespace {
// Whether the connection in progress on `fd` is made, waiting at most `ms`;
// `err` is its error, 0 while it is still in progress.
bool made(int fd, int ms, int& err) {
    pollfd p{fd, POLLOUT, 0};
    socklen_t size = sizeof err;
    err = 0;
    if (::poll(&p, 1, ms) != 1) return false;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0) err = errno;
    return err == 0;
}

// A non-blocking socket with its connection to `a` made or in progress
// (`inProgress`), or -1 with the error in `err`.
int startConnect(const addrinfo* a, bool& inProgress, int& err) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    inProgress = ::connect(fd, a->ai_addr, a->ai_addrlen) != 0;
    if (inProgress && errno != EINPROGRESS) {
        err = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

bool RemoteSource::connect(std::string& error) {
    // Every address in turn, each given its time-out.
    int err = ECONNREFUSED;
    for (const addrinfo* a = addresses_; a && fd_ < 0; a = a->ai_next) {
        bool inProgress = false;
        const int fd = startConnect(a, inProgress, err);
        if (fd < 0) continue;
        if (!inProgress || made(fd, kConnectTimeoutMs, err)) {
            established(fd);
        } else {
            if (err == 0) err = ETIMEDOUT;
            ::close(fd);
        }
    }
    if (fd_ < 0) error = name_ + ": " + std::strerror(err);
    return fd_ >= 0;
}

void RemoteSource::established(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fd_ = fd;
    telnet_.reset();
    if (rfc2217_) {
        send(telnetGreeting());
        if (haveLine_) send(comPortSettings(line_));
    }
}

void RemoteSource::close() { ::close(fd_); }

void RemoteSource::send(const std::vector<std::uint8_t>& bytes) {
    if (fd_ < 0) return;
    // A few bytes at a time on a socket with room: a short write only
    // happens to a connection that is going away, and that is seen on read.
    [[maybe_unused]] ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void RemoteSource::setLine(const LineSettings& line) {
    StreamSource::setLine(line);
    if (rfc2217_) send(comPortSettings(line_));
}

void RemoteSource::transmit(std::uint8_t byte) {
    TelnetBytes out;
    if (rfc2217_) appendTelnetData(out, byte);
    else out.push_back(byte);
    send(out);
}

void RemoteSource::take(const std::uint8_t* data, long count, std::int64_t) {
    TelnetBytes replies;
    for (long i = 0; i < count; ++i)
        if (!rfc2217_ || telnet_.take(data[i], replies)) hold(data[i], 0, i);
    if (!replies.empty()) send(replies);
}

void RemoteSource::reconnect(std::int64_t now) {
    if (connecting_ >= 0) {
        int err;
        if (made(connecting_, 0, err)) {
            established(connecting_);
            connecting_ = -1;
        } else if (err == 0 && now < connectingSince_ + kConnectTimeout) {
            checkAt_ = now + kConnectCheck;  // still in progress
            return;
        } else {
            ::close(connecting_);  // refused, or no answer in time: the next address
            connecting_ = -1;
        }
    } else {
        if (!retryDue(now)) return;
        walk_ = addresses_;  // a new round through every address, in order
    }
    if (fd_ < 0) tryNext(now);
    if (fd_ >= 0) back();
}

void RemoteSource::tryNext(std::int64_t now) {
    // The main flow never waits for a connection: service() looks again.
    while (const addrinfo* a = walk_) {
        walk_ = a->ai_next;
        bool inProgress = false;
        int err;
        const int fd = startConnect(a, inProgress, err);
        if (fd < 0) continue;
        if (!inProgress) {
            established(fd);
            return;
        }
        connecting_ = fd;
        connectingSince_ = now;
        checkAt_ = now + kConnectCheck;
        return;
    }
    retryLater(now);  // the round is over
}

void RemoteSource::service(std::int64_t now) {
    if (fd_ >= 0) readAvailable(now);
    else reconnect(now);
}

void RemoteSource::restore() {
    if (connecting_ >= 0) ::close(connecting_);
    connecting_ = -1;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    stopRetrying();
}

}  // namespace platform
