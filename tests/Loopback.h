// A listening socket on a free port of 127.0.0.1, for a source under test
// to connect to.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace test {

// Gives the listening descriptor and sets `address` ("127.0.0.1:PORT"), or
// gives -1.
inline int listenOnLoopback(std::string& address) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        if (listener >= 0) ::close(listener);
        return -1;
    }
    address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    return listener;
}

}  // namespace test
