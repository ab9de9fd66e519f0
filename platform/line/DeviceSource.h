// A line source on a host device: a serial port or pseudo-terminal (a tty),
// or a character device such as the USB IR tower (plain reads).
//
// Principles of operation: the device is opened non-blocking and locked
// (flock, so a second monitor, even root's, finds it busy) and, if a tty,
// taken for exclusive use (TIOCEXCL); its original settings are saved and put
// back, and the exclusive use given up, by restore() and while the program is
// suspended. Every line setting the system programs is applied to a tty. Bytes
// read are kept as every stream's are (StreamSource.h); parity-marked bytes
// (FF 00 x) carry their error. A device that goes away (end of file, I/O
// error, unplugged) makes the line quiet; the same path is tried again every
// second and, once it opens, gets the last line settings.
#pragma once

#include <string>

#include "platform/line/StreamSource.h"
#include "platform/line/Termios2.h"

namespace platform {

class DeviceSource final : public StreamSource {
public:
    explicit DeviceSource(std::string path);
    ~DeviceSource() override;

    // Opens the device; on failure gives a one-line message naming the device
    // and the fix. With `wait`, a device that is not there is no failure: the
    // line is quiet until it comes, as after one that went away.
    bool open(std::string& error, bool wait = false);

    // What the host held is dropped, and for a tty what the kernel held.
    std::size_t flushInput(std::int64_t now) override;
    void setLine(const LineSettings& line) override;
    void transmit(std::uint8_t byte) override;
    bool drained() const override;
    void service(std::int64_t now) override;
    std::int64_t nextServiceDue() const override;
    void restore() override;
    void suspend() override;
    void resume() override;

    // The serial IR tower switches itself off a few seconds after the host
    // last sent something, and then hears nothing. With a period set, one
    // 0xFF goes out whenever the line has been quiet for 100 ms and the
    // period has passed since the last one (the first right after the line
    // is programmed); the tower's echo of it, the first byte to come after
    // it, is dropped.
    void setKeepAlive(std::int64_t periodNs) { keepAlivePeriod_ = periodNs; }

private:
    // Gives 0, or the error of the open (`error` says it in words).
    int openDevice(std::string& error);
    void close() override;
    void putBack();
    void applyLine();
    void take(const std::uint8_t* data, long count, std::int64_t now) override;
    void keepAlive(std::int64_t now);
    void dropForeign(const char* when);
    // Holds a byte read at `now` for the UART, unless it is a keep-alive's echo.
    void keep(std::uint8_t byte, std::uint8_t errors, long index, std::int64_t now);

    std::string path_;
    bool tty_ = false;
    bool haveOriginal_ = false;
    TtyState original_{};
    int markState_ = 0;                 // position in an FF 00 x parity mark
    std::int64_t keepAlivePeriod_ = 0;  // 0: never send
    std::int64_t lastKeepAlive_ = kLongAgo, lastInput_ = kLongAgo;
    bool echoAwaited_ = false;           // the next byte may be a keep-alive's echo
    std::int64_t echoUntil_ = kLongAgo;  // if it comes before this
};

}  // namespace platform
