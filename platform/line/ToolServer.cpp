/*
 * Serves a tap's tool side to several TCP clients through one epoll descriptor, which holds the
 * listener and each client. A read call either takes in one new client or receives from one client
 * and relays those bytes to the others; a write goes to each client. Both paths end in send(),
 * which queues first and then offers the queue to the socket without blocking. open() must succeed
 * before the other calls have a socket to work on.
 */
#include "platform/line/ToolServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/Notice.h"

namespace platform {

namespace {
// What waits for a client that does not read, at most.
constexpr std::size_t kClientHolds = 64 * 1024;

void watch(int poll, int fd, int operation) {
    // The event carries no data: epoll only tells that something is readable, and read() finds out
    // which socket by trying them.
    epoll_event event{EPOLLIN, {}};
    ::epoll_ctl(poll, operation, fd, &event);
}
}  // namespace

bool ToolServer::open(std::uint16_t port, std::string& error) {
    const std::string name = "--tap tcp:" + std::to_string(port) + ": ";
    port_ = port;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    poll_ = ::epoll_create1(EPOLL_CLOEXEC);
    // Lets a restarted program bind the port while connections of the last run linger in
    // TIME_WAIT.
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 || poll_ < 0 || ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0) {
        // Saved first, since building the message and close() may change errno.
        const int err = errno;
        error = name + "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(err) +
                (err == EADDRINUSE ? " - another program (an IR server?) has it; give another port" : "");
        close();
        return false;
    }
    watch(poll_, listener_, EPOLL_CTL_ADD);
    return true;
}

bool ToolServer::accept() {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return false;
    clients_.push_back({fd, {}, false});
    watch(poll_, fd, EPOLL_CTL_ADD);
    return true;
}

void ToolServer::drop(std::size_t index) {
    // Leaves the epoll set while the descriptor is still open; after the close its number would no
    // longer be valid here.
    watch(poll_, clients_[index].fd, EPOLL_CTL_DEL);
    ::close(clients_[index].fd);
    clients_.erase(clients_.begin() + static_cast<long>(index));
}

void ToolServer::send(Client& client, const std::uint8_t* data, std::size_t size) {
    // What it did not take before goes first.
    client.waiting.insert(client.waiting.end(), data, data + size);
    // Without MSG_NOSIGNAL a client that has hung up would raise SIGPIPE and end the program. On
    // an error the queue stays as it is.
    const ssize_t n = ::send(client.fd, client.waiting.data(), client.waiting.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) client.waiting.erase(client.waiting.begin(), client.waiting.begin() + n);
    if (client.waiting.size() <= kClientHolds) return;
    // The oldest bytes go: of 70000 waiting, the first 4464 are dropped and the newest 65536 stay.
    client.waiting.erase(client.waiting.begin(), client.waiting.end() - static_cast<long>(kClientHolds));
    if (!client.behind)
        notice("--tap tcp:" + std::to_string(port_) + ": a client does not read; what it has not taken is dropped");
    client.behind = true;
}

TapTool::Input ToolServer::read(std::uint8_t* data, std::size_t size, std::size_t& count) {
    count = 0;
    if (accept()) return Input::Attached;
    // The clients in turn, so that none that sends without end starves the others.
    for (std::size_t looked = 0; looked < clients_.size(); ++looked) {
        // The remainder also brings next_ back into range after the last client or a drop: with 3
        // clients and next_ 3, the order is 0, 1, 2.
        const std::size_t i = (next_ + looked) % clients_.size();
        const ssize_t n = ::recv(clients_[i].fd, data, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        // Zero means the client closed its end. The drop shifts the later indexes, so the loop
        // ends here.
        if (n <= 0) {
            drop(i);
            return clients_.empty() ? Input::Gone : Input::Nothing;
        }
        next_ = i + 1;
        count = static_cast<std::size_t>(n);
        for (std::size_t other = 0; other < clients_.size(); ++other)
            if (other != i) send(clients_[other], data, count);
        return Input::Bytes;
    }
    return Input::Nothing;
}

std::size_t ToolServer::write(const std::uint8_t* data, std::size_t size) {
    for (Client& client : clients_) send(client, data, size);
    return size;
}

void ToolServer::close() {
    for (const Client& client : clients_) ::close(client.fd);
    clients_.clear();
    for (int fd : {poll_, listener_})
        if (fd >= 0) ::close(fd);
    poll_ = listener_ = -1;
}

}  // namespace platform
