// A LIRC receiver (/dev/lircN: an IR receiver module on a Raspberry Pi's
// GPIO through gpio-ir, a USB receiver) as a line source: the light it
// reports, read by the UART receiver of LightLine.h.
//
// Principles of operation: the device is set to LIRC's mode2 and gives
// 32-bit words, the top byte saying what the rest is: a pulse (light) or a
// space (darkness) and its length in µs, the carrier's frequency where the
// driver measures it, a timeout (nothing heard for a while), an overflow
// (light was lost). A pulse is reported when it ends, a space when the next
// pulse begins: so after a pulse the line is known to be dark up to about
// now (the driver's delay aside), after a space only up to the pulse's
// start. The lengths are laid end to end on the machine's clock; after a
// gap (a timeout, an overflow, or a space of 100 ms or more) the next light
// is put where it came by the clock, so the device's clock and ours never
// drift apart. A device that goes away makes the line quiet, and is opened
// again once it is back.
#pragma once

#include <cstdint>
#include <string>

#include "platform/line/LightLine.h"

namespace platform {

class LircSource : public LightLine {
public:
    explicit LircSource(std::string path);
    ~LircSource() override;

    // Opens the device; a path that is no LIRC receiver, one that gives no
    // timings, one that is busy or not readable gives a message naming the
    // device and the fix. `wait`: a device not there yet is waited for.
    bool open(std::string& error, bool wait);
    // Reads the mode2 words of `fd`, a stream open already (the device, or
    // what stands in for it).
    void readFrom(int fd);

    void service(std::int64_t now) override;
    int fd() const override { return fd_; }
    bool wantsInput() const override { return fd_ >= 0; }
    std::int64_t nextServiceDue() const override;
    bool present() const override { return fd_ >= 0; }

    // What the driver says of the device open at `fd` ("LIRC receiver,
    // resolution 50 µs, measures the carrier"); empty for no LIRC device.
    static std::string facts(int fd);

private:
    bool openDevice(std::string& error);
    void readWords(std::int64_t now);
    void take(const std::uint32_t* words, std::size_t count, std::int64_t now);
    void lost(const std::string& why);

    std::string path_;
    int fd_ = -1;
    std::uint8_t partial_[4] = {};  // a word's first bytes, read without the rest
    std::size_t partialSize_ = 0;
    std::int64_t t_ = 0;         // where the next reported length begins
    bool dark_ = true;           // whether the light after t_ is dark (a pulse under way: lit)
    bool anchored_ = false;      // false: the next gap's end is put by the clock
    std::uint32_t carrier_ = 0;  // Hz, as last reported
    std::int64_t retryAt_ = kNever;
};

}  // namespace platform
