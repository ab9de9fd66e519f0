// A line source on a serial port of another machine, reached over TCP:
// `tcp:HOST:PORT` gives the port's raw bytes; `rfc2217://HOST:PORT` speaks
// telnet with the COM-PORT-OPTION (RFC 2217), as ser2net offers it, so that
// the line settings the system programs reach the remote port.
//
// Principles of operation: the connection is non-blocking and read through
// the same poll as the devices; telnet commands are taken out of the stream
// (Telnet.h). Whenever the system programs the line,
// its rate, data bits, parity, stop bits and modem lines go to the server;
// the server's acknowledgements are not waited for (a server in front of a
// pseudo-terminal acknowledges no modem control). The first connection and
// every new one go through the server's addresses in order, each with a
// time-out. A lost connection makes the line quiet; a new round through the
// addresses starts every second until one answers. At most a fixed amount is
// read at a time, whatever the server sends.
#pragma once

#include <netdb.h>

#include <string>
#include <vector>

#include "platform/line/StreamSource.h"
#include "platform/line/Telnet.h"

namespace platform {

class RemoteSource final : public StreamSource {
public:
    // `address` is HOST:PORT.
    RemoteSource(std::string address, bool rfc2217);
    ~RemoteSource() override;

    // The first connection, waited for up to a few seconds at each of the
    // server's addresses; on failure a one-line message naming the server
    // and the fix. With `wait`, a server
    // that does not answer is no failure: the line is quiet until it does,
    // as after a lost connection.
    bool open(std::string& error, bool wait = false);

    void setLine(const LineSettings& line) override;
    void transmit(std::uint8_t byte) override;

    void service(std::int64_t now) override;
    // While a reconnect is in progress it is looked at every 20 ms.
    std::int64_t nextServiceDue() const override { return fd_ >= 0 ? kNever : connecting_ >= 0 ? checkAt_ : retryAt(); }
    void restore() override;

private:
    bool connect(std::string& error);
    void established(int fd);
    void reconnect(std::int64_t now);
    void tryNext(std::int64_t now);
    void close() override;
    void send(const std::vector<std::uint8_t>& bytes);
    void take(const std::uint8_t* data, long count, std::int64_t now) override;

    std::string address_;
    bool rfc2217_;
    addrinfo* addresses_ = nullptr;   // the server's, looked up at the start
    const addrinfo* walk_ = nullptr;  // the next address of a reconnect's round
    int connecting_ = -1;             // a reconnect in progress
    std::int64_t connectingSince_ = 0;
    std::int64_t checkAt_ = 0;
    TelnetReader telnet_;
};

}  // namespace platform
