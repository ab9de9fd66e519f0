// A line of light and the UART receiver that listens to it.
//
// Principles of operation: a sender puts light on the line (Light.h): the
// frames of a simulated brick, or the marks and spaces a capture or an IR
// receiver reports. The receiving UART samples that light as a 16550
// programmed to the system's rate and format does: after the falling edge of
// a start bit (light coming on after darkness) it looks in the middle of
// each of its own bit times: the start bit (dark there: a glitch, not a
// start), the data bits least significant first, the parity bit, the first
// stop bit. So a matching line gives the bytes as sent, another rate gives
// garbage and framing errors, fewer data bits lose the high bits, another
// parity gives parity errors - as real hardware receives them - and a bit a
// few percent off its length still reads. A byte is complete in the middle of
// its stop bit; it is decided only once the light is known that far.
// Programming another rate reads what comes next at the new rate. Nothing
// waits on the line: clearing the receive FIFO drops every byte complete by
// then (a frame under way still comes, as a UART's shift register is not
// cleared).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/line/Light.h"
#include "platform/line/LineSource.h"

namespace platform {

class LightLine : public HostedSource {
public:
    const RxByte* peek() override;
    void pop() override { next_.reset(); }
    std::int64_t quietFrom() const override;
    std::size_t flushInput(std::int64_t now) override;
    void setLine(const LineSettings& line) override;

protected:
    // Puts on the light what a sender sends up to moment `t` (a sender that
    // talks as far ahead as the receiver is about to look).
    virtual void fillTo(std::int64_t) {}
    // The machine's moment at a service: the receiver listens from its first.
    void at(std::int64_t now);
    bool started() const { return started_; }
    // Where the receiver hunts for the next start bit.
    std::int64_t cursor() const { return cursor_; }
    const LineSettings& line() const { return line_; }
    // Puts `count` bytes on the light from `start` on, back to back, as a UART
    // set to `line` sends them; gives the end of the last.
    std::int64_t sendFrames(std::int64_t start, const std::uint8_t* bytes, int count, const LineSettings& line);

    Light light_;

private:
    std::optional<RxByte> receive();

    bool started_ = false;
    std::int64_t now_ = 0;
    LineSettings line_{};
    bool haveLine_ = false;
    std::int64_t cursor_ = 0;
    std::optional<RxByte> next_;
    std::int64_t searchedFrom_ = 0;  // where the hunt for next_'s start bit began
};

}  // namespace platform
