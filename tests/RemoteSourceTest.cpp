// The remote source: what a server's bytes give the line and what goes back
// to the server (its telnet side), and what it says when the connection goes
// and comes back. Each case runs against a server of the test's own on
// 127.0.0.1, each piece written as a read of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/line/RemoteSource.h"
#include "tests/Loopback.h"
#include "tests/RecordedNotices.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 3) out.push_back(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

std::string hexOf(const Bytes& bytes) {
    std::string out;
    char two[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, out.empty() ? "%02X" : " %02X", b);
        out += two;
    }
    return out;
}

bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

// A listening socket on a free port of 127.0.0.1, and the one connection it
// takes.
class Server {
public:
    Server() { listener_ = test::listenOnLoopback(address_); }
    ~Server() {
        if (peer_ >= 0) ::close(peer_);
        ::close(listener_);
    }
    const std::string& address() const { return address_; }
    // The connection the source makes (none after two seconds: -1).
    void accept() { peer_ = readable(listener_, 2000) ? ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC) : -1; }
    void hangUp() {
        ::close(peer_);
        peer_ = -1;
    }
    void write(const Bytes& bytes) { ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
    // What the client sent: at least `expected` bytes (waited for), and
    // whatever else is there.
    Bytes received(std::size_t expected) {
        Bytes out;
        std::uint8_t buffer[512];
        while (readable(peer_, out.size() < expected ? 2000 : 10)) {
            const ssize_t n = ::recv(peer_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }

private:
    int listener_ = -1, peer_ = -1;
    std::string address_;
};

// A connected source and its server, the greeting already read.
struct Connection {
    explicit Connection(bool rfc2217) : source(server.address(), rfc2217) {
        std::string error;
        EXPECT_TRUE(source.open(error)) << error;
        server.accept();
        greeting = server.received(rfc2217 ? 15 : 0);
    }
    // Writes each piece and lets the source read it on its own.
    void deliver(const std::vector<Bytes>& pieces) {
        for (const Bytes& piece : pieces) {
            server.write(piece);
            ASSERT_TRUE(readable(source.fd(), 2000));
            source.service(0);
        }
    }
    Bytes data() {
        Bytes out;
        for (const platform::RxByte* b; (b = source.peek()); source.pop()) out.push_back(b->value);
        return out;
    }
    Server server;
    platform::RemoteSource source;
    Bytes greeting;
};

// Catches telnet commands reaching the monitor as data, a doubled 0xFF shown
// twice or lost, a command split over two reads taken apart, a
// subnegotiation's bytes (even a doubled 0xFF in it) leaking, an unknown
// option left without a refusal or a refusal answered (a loop of answers),
// and a raw tcp: line treated as telnet.
TEST(Telnet, ServerBytesGiveTheLineAndTheAnswersOwed) {
    struct Case {
        const char* name;
        bool rfc2217;
        std::vector<std::string> pieces;  // each read on its own
        std::string data;                 // what the line gives
        std::string replies;              // what goes back to the server
    };
    const Case cases[] = {
        {"data", true, {"41 42 43"}, "41 42 43", ""},
        {"doubled IAC", true, {"41 FF FF 42"}, "41 FF 42", ""},
        {"doubled IAC, split", true, {"41 FF", "FF 42"}, "41 FF 42", ""},
        {"WILL ECHO, split", true, {"41 FF", "FB", "01 42"}, "41 42", "FF FE 01"},
        {"unknown DO", true, {"FF FD 18 41"}, "41", "FF FC 18"},
        {"our options agreed", true, {"FF FD 2C FF FB 00 FF FD 03 FF FB 03"}, "", ""},
        {"refusals not answered", true, {"FF FC 01 FF FE 18"}, "", ""},
        {"subnegotiation, split", true, {"FF FA 2C 65 00 00", "FF FF 09 60 FF", "F0 41"}, "41", ""},
        {"other commands", true, {"41 FF F1 42 FF F9 43"}, "41 42 43", ""},
        {"raw tcp", false, {"41 FF FF FB 01"}, "41 FF FF FB 01", ""},
    };
    for (const Case& c : cases) {
        Connection connection(c.rfc2217);
        std::vector<Bytes> pieces;
        for (const std::string& piece : c.pieces) pieces.push_back(hex(piece));
        connection.deliver(pieces);
        EXPECT_EQ(hexOf(connection.data()), c.data) << c.name;
        EXPECT_EQ(hexOf(connection.server.received(hex(c.replies).size())), c.replies) << c.name;
    }
}

// Catches line settings that reach the server wrongly (parity in the wrong
// code, the rate's bytes out of order or an 0xFF in them not doubled), a
// transmitted 0xFF taken by the server as a command, and telnet bytes sent
// on a raw tcp: line.
TEST(Telnet, SettingsAndTransmittedBytesReachTheServer) {
    Connection telnet(true);
    EXPECT_EQ(hexOf(telnet.greeting), "FF FB 2C FF FB 00 FF FD 00 FF FB 03 FF FD 03");
    telnet.source.setLine({0x0001C2FF, 7, platform::Parity::Even, 2, true, false});
    telnet.source.transmit(0xFF);
    telnet.source.transmit(0x41);
    EXPECT_EQ(hexOf(telnet.server.received(49)),
              "FF FA 2C 01 00 01 C2 FF FF FF F0 "  // rate
              "FF FA 2C 02 07 FF F0 "              // data bits
              "FF FA 2C 03 03 FF F0 "              // even parity
              "FF FA 2C 04 02 FF F0 "              // stop bits
              "FF FA 2C 05 08 FF F0 "              // DTR on
              "FF FA 2C 05 0C FF F0 "              // RTS off
              "FF FF 41");

    Connection raw(false);
    EXPECT_EQ(hexOf(raw.greeting), "");
    raw.source.setLine({2400, 8, platform::Parity::Odd, 1, false, true});
    raw.source.transmit(0xFF);
    EXPECT_EQ(hexOf(raw.server.received(1)), "FF");
}

// Catches a lost connection that is not said, not made again a second
// later, or said again at every attempt, and a line that stays "gone".
TEST(RemoteSource, LostConnectionIsSaidAndMadeAgain) {
    test::RecordedNotices notices;
    Connection connection(false);
    const std::string name = connection.server.address();
    connection.server.hangUp();
    ASSERT_TRUE(readable(connection.source.fd(), 2000));
    connection.source.service(0);
    EXPECT_FALSE(connection.source.present());
    connection.source.service(1);  // the first attempt is due a second later
    const std::int64_t retry = connection.source.nextServiceDue();
    ASSERT_EQ(retry, 1 + platform::kNsPerSecond);
    connection.source.service(retry);
    connection.server.accept();
    for (std::int64_t t = retry; !connection.source.present() && t < retry + platform::kNsPerSecond; t += 20'000'000)
        connection.source.service(t);
    EXPECT_TRUE(connection.source.present());
    EXPECT_EQ(notices.texts, (std::vector<std::string>{
                                 name + ": the server closed the connection; the line is quiet until the connection "
                                        "is back",
                                 name + ": connected again"}));
}

}  // namespace
