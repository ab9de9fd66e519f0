// Model of counter 0 of the PC/AT's 8254 timer, as the BIOS leaves it:
// mode 3 (square wave) with the divisor 65536 at 1193182 Hz; the rising edge
// of its output is the timer tick (IRQ 0) that the time of day counts
// (TimerTick.h). The machine's clock runs it, so its count says where the
// time of day stands within its tick. A program may latch the count
// (counter-latch command 00h at port 43h) or read back status and count
// (read-back command C2h), then read the latched bytes at port 40h, status
// first, then the count low byte first; port 40h without a latch gives the
// running count in the same byte order. Programming the counter (other
// commands, writes to port 40h) is not modelled and ignored: the tick stays
// 18.2 a second, as the time of day assumes.
#pragma once

#include <cstdint>

namespace platform {

class Pit8254 {
public:
    static constexpr std::uint16_t kCounter0 = 0x40, kControl = 0x43;

    // An access at `clocks`, the timer's input clocks since midnight.
    std::uint8_t read(std::int64_t clocks);
    void write(std::uint16_t port, std::uint8_t value, std::int64_t clocks);

private:
    void latchCount(std::int64_t clocks);

    std::uint8_t latched_[3] = {};  // status and/or count, read in turn
    int latchedCount_ = 0, nextLatched_ = 0;
    bool lowByteRead_ = false;  // the read flip-flop for the running count
};

}  // namespace platform
