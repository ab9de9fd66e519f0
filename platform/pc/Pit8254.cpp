#include "platform/pc/Pit8254.h"

namespace platform {

namespace {
constexpr std::int64_t kPeriod = 65536;
constexpr std::uint8_t kLatchCounter0 = 0x00;
// Read-back (bits 7-6 set) of counter 0 (bit 1); bit 5 clear latches the
// count, bit 4 clear the status.
constexpr std::uint8_t kReadBack = 0xC0, kReadBackCounter0 = 0x02, kKeepCount = 0x20, kKeepStatus = 0x10;
// Status: output level in bit 7; low then high byte (bits 5-4 = 11), mode 3
// (bits 3-1 = 011), binary.
constexpr std::uint8_t kStatusOutput = 0x80, kStatusMode3 = 0x36;

// In mode 3 the count runs down by two from 65536 twice a period, the
// output high for the first half.
std::uint16_t countAt(std::int64_t clocks) {
    return static_cast<std::uint16_t>(kPeriod - 2 * (clocks % (kPeriod / 2)));
}
bool outputAt(std::int64_t clocks) { return clocks % kPeriod < kPeriod / 2; }
}  // namespace

std::uint8_t Pit8254::read(std::int64_t clocks) {
    if (nextLatched_ < latchedCount_) return latched_[nextLatched_++];
    const std::uint16_t count = countAt(clocks);
    const bool high = lowByteRead_;
    lowByteRead_ = !lowByteRead_;
    return static_cast<std::uint8_t>(high ? count >> 8 : count);
}

void Pit8254::latchCount(std::int64_t clocks) {
    const std::uint16_t count = countAt(clocks);
    latched_[latchedCount_++] = static_cast<std::uint8_t>(count);
    latched_[latchedCount_++] = static_cast<std::uint8_t>(count >> 8);
}

void Pit8254::write(std::uint16_t port, std::uint8_t value, std::int64_t clocks) {
    if (port != kControl) return;
    if (value == kLatchCounter0) {
        latchedCount_ = nextLatched_ = 0;
        latchCount(clocks);
    } else if ((value & kReadBack) == kReadBack && (value & kReadBackCounter0)) {
        latchedCount_ = nextLatched_ = 0;
        if (!(value & kKeepStatus)) latched_[latchedCount_++] = kStatusMode3 | (outputAt(clocks) ? kStatusOutput : 0);
        if (!(value & kKeepCount)) latchCount(clocks);
    }
}

}  // namespace platform
