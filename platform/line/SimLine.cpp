/*
 * Turns bytes into timed bit frames and reads them back the way a receiver would, one sample per
 * bit. send() queues frames, receive() looks for a start edge from cursor_ on and samples the
 * levels after it, and peek() keeps the one decoded byte until pop(). Time only moves forward
 * here: level() never steps frameIndex_ back, so frames must be queued in time order and moments
 * asked for in rising order.
 */
#include "platform/line/SimLine.h"

#include <algorithm>

namespace platform {

namespace {
bool oddParityBit(std::uint8_t value) { return __builtin_popcount(value) % 2 == 0; }
}  // namespace

// For 0x81 two data bits are set, so the parity bit is 1 and the frame is 0x102 | 0x200 | 0x400 =
// 0x702.
std::uint16_t SimLine::frameBits(std::uint8_t value) {
    // start (0), 8 data bits LSB first, odd parity, stop (1)
    return static_cast<std::uint16_t>(value << 1 | (oddParityBit(value) ? 1 : 0) << 9 | 1 << 10);
}

void SimLine::send(std::int64_t start, const std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) frames_.push_back({start + i * kFrameBits * kBitTime, frameBits(bytes[i])});
    sentUntil_ = std::max(sentUntil_, start + count * kFrameBits * kBitTime);
}

// Skips the frames that ended by `t`; before, between and after frames the line is idle, which
// reads as 1.
bool SimLine::level(std::int64_t t) {
    while (frameIndex_ < frames_.size() && frames_[frameIndex_].start + kFrameBits * kBitTime <= t) ++frameIndex_;
    if (frameIndex_ >= frames_.size()) return true;
    const Frame& f = frames_[frameIndex_];
    if (t < f.start) return true;
    return (f.bits >> ((t - f.start) / kBitTime)) & 1;
}

std::optional<std::int64_t> SimLine::fallingEdge(std::int64_t from) {
    // The receiver needs the line idle (1) before a start bit counts.
    bool high = level(from);
    std::int64_t t = from;
    // level() has just moved frameIndex_ past the frames that ended by `from`, so the scan can
    // begin there.
    for (std::size_t i = frameIndex_; i < frames_.size(); ++i) {
        const Frame& f = frames_[i];
        const std::int64_t end = f.start + kFrameBits * kBitTime;
        if (end <= t) continue;
        if (f.start > t) {
            high = true;  // idle line before the frame
            t = f.start;
        }
        // Begins at the bit that covers t. Between back-to-back frames the stop bit sets `high`,
        // so the next start bit counts as an edge.
        for (int k = static_cast<int>((t - f.start) / kBitTime); k < kFrameBits; ++k) {
            if ((f.bits >> k) & 1) high = true;
            else if (high) return std::max(f.start + k * kBitTime, from);
        }
        t = end;
    }
    return std::nullopt;
}

// The parity bit that a byte with `ones` set data bits should carry: with Even, three ones need a
// 1 to make four.
bool SimLine::expectedParity(int ones) const {
    switch (line_.parity) {
        case Parity::Even: return ones % 2 != 0;
        case Parity::Odd: return ones % 2 == 0;
        case Parity::Mark: return true;
        default: return false;
    }
}

std::optional<RxByte> SimLine::receive() {
    if (!haveLine_ || line_.baud == 0) return std::nullopt;
    const std::int64_t rxBit = kNsPerSecond / line_.baud;
    const bool hasParity = line_.parity != Parity::None;
    // The receiver looks at the first stop bit for the frame's end.
    const int stopBit = line_.frameBits() - line_.stopBits;
    // The sender must fill the line before the search, or the receiver would find only silence.
    sendUntil(cursor_ + 2 * kNsPerSecond);
    for (int glitches = 0; glitches < 64; ++glitches) {
        const std::optional<std::int64_t> start = fallingEdge(cursor_);
        if (!start) return std::nullopt;
        // The frame found may reach past what was filled so far, so the line is filled beyond its
        // stop bit before any sampling.
        sendUntil(*start + (stopBit + 1) * rxBit + kNsPerSecond);
        auto sample = [&](int bit) { return level(*start + bit * rxBit + rxBit / 2); };
        // At 1200 baud half a bit is 416666 ns, which already falls on the first data bit of a
        // 2400 baud frame: a 0x55 reads high here and is passed over.
        if (sample(0)) {  // too short for a start bit
            cursor_ = *start + rxBit / 2;
            continue;
        }
        std::uint8_t value = 0;
        int ones = 0;
        for (int i = 0; i < line_.dataBits; ++i)
            if (sample(1 + i)) {
                value = static_cast<std::uint8_t>(value | 1u << i);
                ++ones;
            }
        std::uint8_t errors = 0;
        bool parityBit = false;
        if (hasParity) {
            parityBit = sample(1 + line_.dataBits);
            if (parityBit != expectedParity(ones)) errors |= kParityError;
        }
        const std::int64_t stopAt = *start + stopBit * rxBit + rxBit / 2;
        if (!level(stopAt)) {
            errors |= kFramingError;
            // A break is a line that stays low through data, parity and stop bit.
            if (ones == 0 && !parityBit) errors |= kBreakInterrupt;
        }
        // Hunting goes on from the middle of the stop bit, so a start edge right after it is still
        // found; after a framing error the line must first go high.
        cursor_ = stopAt;
        return RxByte{value, errors, stopAt};
    }
    return std::nullopt;
}

const RxByte* SimLine::peek() {
    if (!next_) next_ = receive();
    return next_ ? &*next_ : nullptr;
}

void SimLine::pop() { next_.reset(); }

std::size_t SimLine::flushInput(std::int64_t now) {
    if (!started_) return 0;  // nothing is on the line before its first look
    // Everything sent up to now is on the line; what the receiver completed
    // by then is gone.
    sendUntil(now);
    std::size_t dropped = 0;
    // A byte that completes after `now` ends the loop and stays in next_.
    for (const RxByte* byte; (byte = peek()) && byte->time <= now; pop()) ++dropped;
    cursor_ = std::max(cursor_, now);
    return dropped;
}

void SimLine::setLine(const LineSettings& line) {
    line_ = line;
    haveLine_ = true;
    // This byte was decoded ahead in the old format.
    next_.reset();
    cursor_ = std::max(cursor_, now_);
}

void SimLine::service(std::int64_t now) {
    if (!started_) {
        started_ = true;
        // A sender that fills the line from sent() on then starts at the first service, not at
        // time 0.
        sentUntil_ = std::max(sentUntil_, now);
        cursor_ = std::max(cursor_, now);
    }
    now_ = now;
    // Frames long past are no longer needed.
    while (frameIndex_ > 0 && frames_.front().start + kFrameBits * kBitTime < cursor_) {
        frames_.pop_front();
        // The index shrinks with the queue so that it still names the same frame.
        --frameIndex_;
    }
}

}  // namespace platform
