// What a line source on a host byte stream shares, a device's or a
// connection's (DeviceSource.h, RemoteSource.h).
//
// Principles of operation: the stream's descriptor is non-blocking; a
// service reads what it has, at most the read budget and only while the
// bytes fit within the hold limit (the stream holds the rest), and each read
// is stamped with when its bytes came in. The source decodes what it read
// (parity marks, telnet) into the bytes it holds for the UART, oldest first.
// It wants the poll loop to look at its descriptor only while it holds few.
// A stream that goes away (end of input, an error) is closed and the line is
// quiet; a new attempt is due every second until the stream is back. What a
// user should know goes out as a notice, in the stream's own words.
#pragma once

#include <cstdint>
#include <string>

#include "platform/line/ArrivalStamps.h"
#include "platform/line/LineSource.h"
#include "platform/line/RxQueue.h"

namespace platform {

// How a stream's notices name what happened.
struct StreamWords {
    const char* lost;        // "... the line is quiet until <lost> is back"
    const char* awaited;     // "...; waiting for <awaited>"
    const char* there;       // it came for the first time
    const char* back;        // it came back
    const char* endOfInput;  // why, when a read gives the end
    bool timeoutIsQuiet;     // a read that times out says "no data yet"
};

class StreamSource : public HostedSource {
public:
    const RxByte* peek() override { return pending_.empty() ? nullptr : &pending_.front(); }
    void pop() override { pending_.pop_front(); }
    std::size_t flushInput(std::int64_t) override {
        const std::size_t held = pending_.size();
        pending_.clear();
        return held;
    }
    void setLine(const LineSettings& line) override {
        line_ = line;
        haveLine_ = true;
    }
    int paceSlack() const override { return kHostPaceSlack; }

    int fd() const override { return fd_; }
    bool wantsInput() const override { return pending_.size() < kWantMore; }
    std::size_t held() const override { return pending_.size(); }
    bool present() const override { return fd_ >= 0; }

protected:
    // The poll loop waits on the descriptor only while fewer bytes wait.
    static constexpr std::size_t kWantMore = 256;
    static constexpr std::int64_t kRetryInterval = kNsPerSecond;

    // `name` names the stream in notices (a path, an address).
    StreamSource(std::string name, const StreamWords& words) : name_(std::move(name)), words_(words) {}

    // Reads what the descriptor has; a stream that ends or fails is lost.
    void readAvailable(std::int64_t now);
    // Decodes `count` bytes read at `now` (hold() keeps each for the UART).
    virtual void take(const std::uint8_t* data, long count, std::int64_t now) = 0;
    // Byte `index` of the read being taken, held for the UART.
    void hold(std::uint8_t value, std::uint8_t errors, long index) {
        pending_.push_back({value, errors, stamps_.at(index)});
    }
    // Reads what the descriptor holds now, decoded as every read is, and
    // drops it; gives how many bytes that was for the UART. (What comes in
    // after this moment is kept.)
    std::size_t dropWaiting(std::int64_t now);
    // Closes the stream's descriptor (and forgets what it was in the middle of).
    virtual void close() = 0;

    // The stream went away: a notice, the line quiet, attempts every second.
    void lost(const char* why);
    // Not there at the start, and waited for: `reason` says why.
    void awaitFromStart(const std::string& reason);
    // Whether a new attempt is due now (the first a second after the loss).
    bool retryDue(std::int64_t now);
    void retryLater(std::int64_t now) { retryAt_ = now + kRetryInterval; }
    // The stream is there again: a notice, no more attempts.
    void back();
    void stopRetrying() { retryAt_ = kNever; }
    std::int64_t retryAt() const { return retryAt_; }

    const std::string name_;  // printable
    int fd_ = -1;
    // Until the system programs the UART: the line format it starts with.
    LineSettings line_ = kRcxLine;
    bool haveLine_ = false;
    RxQueue pending_;

private:
    const StreamWords& words_;
    ArrivalStamps stamps_;
    std::int64_t retryAt_ = kNever;
    bool awaited_ = false;  // waited for from the start, never there yet
};

}  // namespace platform
