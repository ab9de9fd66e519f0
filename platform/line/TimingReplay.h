// A line source that replays a capture of infrared light (mode2 text, a
// Flipper file, a logic analyser's capture) through the UART receiver of
// LightLine.h.
//
// Principles of operation: the capture's marks and spaces are laid on the
// machine's clock from the replay's start (the first look at the host after
// the system has programmed the line, so that no byte falls into the UART's
// set-up), as far ahead as the receiver is about to look. The receiver reads
// them at whatever rate and format the system programs, as a port would
// read the light live; fast, the bytes go as fast as the program shows them
// and none is lost at a FIFO clear. Each named signal of a file says its
// name as a notice when the receiver gets to it. After the last mark the
// line is dark, and the replay ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/line/LightLine.h"
#include "platform/line/Timings.h"

namespace platform {

class TimingReplay : public LightLine {
public:
    // `name` names the capture in notices.
    TimingReplay(std::string name, Timings timings, bool fast);

    void setLine(const LineSettings& line) override;
    void service(std::int64_t now) override;
    std::int64_t nextServiceDue() const override;
    bool finished() override;
    bool paced() const override { return !fast_; }
    bool waits() const override { return fast_; }

private:
    void fillTo(std::int64_t t) override;
    void sayNames(std::int64_t now);

    std::string name_;
    Timings timings_;
    bool fast_;
    bool programmed_ = false;
    std::int64_t start_ = kNever;
    std::size_t laid_ = 0;              // durations laid on the clock
    std::int64_t laidUntil_ = 0;        // where the next one begins
    std::vector<std::int64_t> nameAt_;  // where the signals laid so far begin
    std::size_t said_ = 0;              // names said
};

}  // namespace platform
