// A simulated serial line and the receiver that listens to it.
//
// Principles of operation: a sender puts frames on the line (start bit,
// eight data bits, odd parity, stop bit at 2400 bit/s, as the RCX sends
// them). The receiving UART samples that line at the rate and format the
// system programmed, in the middle of each of its own bit times, after the
// falling edge of a start bit: so a matching line gives the bytes as sent,
// another rate gives garbage and framing errors, fewer data bits lose the
// high bits, another parity gives parity errors - as real hardware would
// receive them. Nothing waits on the line: clearing the receive FIFO drops
// every byte complete by then (a frame under way still comes, as a UART's
// shift register is not cleared). What is sent comes from send(), and from
// a subclass that fills the line as far as the receiver is about to look
// (sendUntil).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/line/LineSource.h"

namespace platform {

class SimLine : public HostedSource {
public:
    static constexpr std::uint32_t kBaud = kRcxLine.baud;
    static constexpr int kFrameBits = kRcxLine.frameBits();
    static constexpr std::int64_t kBitTime = kNsPerSecond / kBaud;

    const RxByte* peek() override;
    void pop() override;
    std::size_t flushInput(std::int64_t now) override;
    void setLine(const LineSettings& line) override;
    void service(std::int64_t now) override;

    // Bytes on the line from `start` on, back to back.
    void send(std::int64_t start, const std::uint8_t* bytes, int count);

protected:
    // Puts on the line what a sender sends up to moment `t` (sent() says
    // how far the line is filled).
    virtual void sendUntil(std::int64_t) {}
    std::int64_t sent() const { return sentUntil_; }

private:
    struct Frame {
        std::int64_t start;
        std::uint16_t bits;  // bit k is the line level in bit time k (0..10)
    };

    bool level(std::int64_t t);
    std::optional<std::int64_t> fallingEdge(std::int64_t from);
    bool expectedParity(int ones) const;
    std::optional<RxByte> receive();
    static std::uint16_t frameBits(std::uint8_t value);

    bool started_ = false;
    std::int64_t now_ = 0;
    std::int64_t sentUntil_ = 0;
    std::deque<Frame> frames_;
    std::size_t frameIndex_ = 0;  // hint for level(): first frame that may cover t
    LineSettings line_{};
    bool haveLine_ = false;
    std::int64_t cursor_ = 0;  // where the receiver hunts for the next start bit
    std::optional<RxByte> next_;
};

}  // namespace platform
