// Two simulated RCX bricks talking over infrared: a master sending motor
// commands and a slave answering with its sensor states, as set-message
// packets at 2400 bit/s, 8 data bits, odd parity, 1 stop bit.
//
// Principles of operation: the bricks put frames on a simulated line (start
// bit, data, parity, stop bit at 2400 bit/s), with pauses between packets and,
// now and then, a lost byte, a flipped bit or a lost header. The receiving
// UART samples that line at the rate and format the system programmed, in the
// middle of each of its own bit times, after the falling edge of a start bit:
// so a matching line gives the bytes as sent, another rate gives garbage and
// framing errors, fewer data bits lose the high bits, another parity gives
// parity errors - as real hardware would receive them. Nothing waits on the
// line: clearing the receive FIFO skips to the present.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <random>

#include "platform/line/LineSource.h"

namespace platform {

class SimBricks : public HostedSource {
public:
    static constexpr std::uint32_t kBaud = 2400;

    explicit SimBricks(std::uint32_t seed = 1);

    const RxByte* peek() override;
    void pop() override;
    void flushInput() override;
    void setLine(const LineSettings& line) override;
    void service(std::int64_t now) override;

    // For tests: put one packet's bytes on the line from `start` on, back to
    // back, instead of the bricks' own conversation.
    void sendBytes(std::int64_t start, const std::uint8_t* bytes, int count);
    void setConversation(bool on) { conversation_ = on; }

private:
    struct Frame {
        std::int64_t start;
        std::uint16_t bits;  // bit k is the line level in bit time k (0..10)
    };

    bool level(std::int64_t t);
    std::optional<std::int64_t> fallingEdge(std::int64_t from);
    bool expectedParity(int ones) const;
    std::optional<RxByte> receive();
    void generateUntil(std::int64_t t);
    void sendPacket(std::int64_t start, std::uint8_t message);
    static std::uint16_t frameBits(std::uint8_t value);

    std::mt19937 random_;
    bool conversation_ = true;
    bool started_ = false;
    std::int64_t now_ = 0;
    std::int64_t generatedUntil_ = 0;
    std::deque<Frame> frames_;
    std::size_t frameIndex_ = 0;  // hint for level(): first frame that may cover t
    LineSettings line_{};
    bool haveLine_ = false;
    std::int64_t cursor_ = 0;  // where the receiver hunts for the next start bit
    std::optional<RxByte> next_;
    // The bricks' state.
    std::uint8_t motor_ = 0x80;
    std::uint8_t sensors_ = 0;
};

}  // namespace platform
