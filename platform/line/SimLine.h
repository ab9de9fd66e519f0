// A simulated serial line: a sender that puts frames on a line of light
// (start bit, eight data bits, odd parity, stop bit at 2400 bit/s, as the
// RCX sends them), heard by the UART receiver of LightLine.h at the rate and
// format the system programmed. What is sent comes from send(), and from a
// subclass that fills the line as far as the receiver is about to look
// (sendUntil).
#pragma once

#include <cstdint>

#include "platform/line/LightLine.h"

namespace platform {

class SimLine : public LightLine {
public:
    static constexpr std::uint32_t kBaud = kRcxLine.baud;
    static constexpr int kFrameBits = kRcxLine.frameBits();
    static constexpr std::int64_t kBitTime = kNsPerSecond / kBaud;

    SimLine() { light_.knownUntil(kNever); }
    void service(std::int64_t now) override;

    // Bytes on the line from `start` on, back to back.
    void send(std::int64_t start, const std::uint8_t* bytes, int count);

protected:
    // Puts on the line what a sender sends up to moment `t` (sent() says
    // how far the line is filled).
    virtual void sendUntil(std::int64_t) {}
    std::int64_t sent() const { return sentUntil_; }

private:
    void fillTo(std::int64_t t) override { sendUntil(t); }

    std::int64_t sentUntil_ = 0;
};

}  // namespace platform
