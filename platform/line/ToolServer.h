// The tool's side of a tap on a TCP port of 127.0.0.1, as the RCX
// emulators' IR server offers the line (their port is 50637): raw bytes, no
// line settings.
//
// Principles of operation: the server takes any number of clients. Every
// byte a client sends goes to the line and at once to every other client,
// as light reaches every brick in the room; what the line brings goes to
// every client. A client that does not read loses what it has not taken
// beyond a limit, and a notice says so once; no client ever holds up the
// monitor or the others. Only 127.0.0.1 is served: nothing on the network
// reaches the line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/line/TapTool.h"

namespace platform {

class ToolServer final : public TapTool {
public:
    ToolServer() = default;
    ToolServer(const ToolServer&) = delete;
    ToolServer& operator=(const ToolServer&) = delete;
    ~ToolServer() override { close(); }

    // Listens on 127.0.0.1:`port`; on failure a one-line message.
    bool open(std::uint16_t port, std::string& error);

    int fd() const override { return poll_; }
    bool attached() const override { return !clients_.empty(); }
    Input read(std::uint8_t* data, std::size_t size, std::size_t& count) override;
    // Always all of them: each client keeps what it has not taken yet.
    std::size_t write(const std::uint8_t* data, std::size_t size) override;
    void close() override;

private:
    struct Client {
        int fd;
        std::vector<std::uint8_t> waiting;  // not taken yet
        bool behind = false;                // told that it lost bytes
    };

    bool accept();
    void send(Client& client, const std::uint8_t* data, std::size_t size);
    void drop(std::size_t index);

    int listener_ = -1, poll_ = -1;
    std::uint16_t port_ = 0;
    std::vector<Client> clients_;
    std::size_t next_ = 0;  // the client read first at the next read, in turn
};

}  // namespace platform
