#include "platform/line/LightLine.h"

#include <algorithm>

#include "platform/line/UartFrame.h"

namespace platform {

std::int64_t LightLine::sendFrames(std::int64_t start, const std::uint8_t* bytes, int count, const LineSettings& line) {
    const std::int64_t bit = bitTime(line);
    const int frameBits = line.frameBits();
    std::int64_t t = start;
    for (int i = 0; i < count; ++i, t += frameBits * bit) {
        const std::uint32_t levels = frameLevels(bytes[i], line);
        for (int k = 0; k < frameBits;) {
            if ((levels >> k) & 1) {
                ++k;
                continue;
            }
            const int from = k;
            while (k < frameBits && !((levels >> k) & 1)) ++k;
            light_.mark(t + from * bit, t + k * bit);
        }
    }
    return t;
}

std::optional<RxByte> LightLine::receive() {
    if (!haveLine_ || line_.baud == 0) return std::nullopt;
    const std::int64_t rxBit = bitTime(line_);
    // The receiver looks at the first stop bit for the frame's end.
    const int stopBit = line_.frameBits() - line_.stopBits;
    fillTo(cursor_ + 2 * kNsPerSecond);
    searchedFrom_ = cursor_;
    for (;;) {
        const std::optional<std::int64_t> start = light_.nextOn(cursor_);
        if (!start || *start >= light_.known()) return std::nullopt;
        fillTo(*start + (stopBit + 1) * rxBit + kNsPerSecond);
        const std::int64_t stopAt = *start + stopBit * rxBit + rxBit / 2;
        if (stopAt >= light_.known()) return std::nullopt;  // not decided yet
        auto sample = [&](int bit) { return !light_.lit(*start + bit * rxBit + rxBit / 2); };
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
        bool parity = false;
        if (line_.parity != Parity::None) {
            parity = sample(1 + line_.dataBits);
            if (parity != parityBit(line_.parity, ones)) errors |= kParityError;
        }
        if (!sample(stopBit)) {
            errors |= kFramingError;
            if (ones == 0 && !parity) errors |= kBreakInterrupt;
        }
        cursor_ = stopAt;
        return RxByte{value, errors, stopAt};
    }
}

const RxByte* LightLine::peek() {
    if (!next_) next_ = receive();
    return next_ ? &*next_ : nullptr;
}

std::int64_t LightLine::quietFrom() const {
    // The frames that follow the next byte back to back (a start bit where
    // the stop bit before it ends): the line falls quiet after the last of
    // them, complete in the middle of its stop bit. Where the light is not
    // known that far, more may come.
    if (!next_ || line_.baud == 0) return kNever;
    const std::int64_t rxBit = bitTime(line_);
    const int stopBit = line_.frameBits() - line_.stopBits;
    std::int64_t complete = next_->time;
    for (int frames = 0; frames < 64; ++frames) {
        const std::int64_t end = complete + rxBit / 2 + (line_.stopBits - 1) * rxBit;
        const std::optional<std::int64_t> start = light_.nextOn(complete);
        if (!start || *start > end + rxBit) return start || light_.known() > end + rxBit ? complete : kNever;
        complete = *start + stopBit * rxBit + rxBit / 2;
    }
    return kNever;
}

std::size_t LightLine::flushInput(std::int64_t now) {
    if (!started_) return 0;  // nothing is on the line before its first look
    // Everything sent up to now is on the line; what the receiver completed
    // by then is gone.
    fillTo(now);
    std::size_t dropped = 0;
    for (const RxByte* byte; (byte = peek()) && byte->time <= now; pop()) ++dropped;
    cursor_ = std::max(cursor_, now);
    return dropped;
}

void LightLine::setLine(const LineSettings& line) {
    line_ = line;
    haveLine_ = true;
    // A byte complete by now came in the old settings; the light after now
    // (a byte under way, glitches before it) is read again in the new.
    if (next_ && next_->time > now_) {
        cursor_ = searchedFrom_;
        next_.reset();
    }
    cursor_ = std::max(cursor_, now_);
}

void LightLine::at(std::int64_t now) {
    if (!started_) {
        started_ = true;
        cursor_ = std::max(cursor_, now);
    }
    now_ = now;
    // A byte peeked but not taken may still be read again in new settings.
    light_.forget(next_ ? searchedFrom_ : cursor_);
}

}  // namespace platform
