// The protocol view's lines of a capture, for the Wireshark plugin: the
// program's own framing runs over the capture's packets once, in order,
// and what it shows is kept per capture packet, so that every later look
// (a filter, a click in Wireshark) finds it without framing again.
//
// Principles of operation: the capture packets of the port the view
// follows (and of its tap's PC side) are handed to the view as the
// program takes a host read's bytes: all at the packet's time, which is
// when the read brought them, after an idle turn at that time, so that a
// pause of the line ends what is open as it would live, in the packet
// after the pause; replies are timed from the same moments. A line belongs to the
// capture packet whose byte (or pause) ended it; what the end of the
// capture ends belongs to its last packet. Per line only a record of a few
// bytes is kept; its words are kept once however many lines have them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Platform.h"

namespace rcx {

enum class Kind : std::uint8_t { Request = 1, Reply, Message, Damaged, Noise, Summary, Content };

struct Line {
    std::uint32_t words;  // its text, by number (CaptureLines::words)
    std::uint32_t data;   // where its data bytes begin (CaptureLines::data)
    std::uint16_t count;  // how many
    Kind kind;
    bool packet;  // an RCX packet with an opcode: the fields below hold
    std::uint8_t opcode;
    std::uint8_t request;  // the opcode it is named for (a reply's request's)
};

struct Framing {
    int protocol = 1;  // the n-th framing --protocol= offers
    bool strict = false;
    int port = 1;  // COMn, as the view names it
    int baud = 0;  // the setup's line rate, as --baud gives it; 0: the program's own
};

class CaptureLines {
public:
    // A new sweep through the capture: nothing kept, the view at its start.
    void restart(const Framing& framing);
    // Capture packet `number` (from 1, in order) brings `bytes`, the last at
    // `ns` since the epoch, from `side` of the line.
    void feed(std::uint32_t number, std::span<const std::uint8_t> bytes, std::int64_t ns, platform::Sender side);
    // The capture has been read: what is open is shown, in its last packet fed.
    void finish();
    bool finished() const { return finished_; }
    // The lines of capture packet `number`, in order; the end's come after.
    std::span<const Line> linesOf(std::uint32_t number) const;
    std::span<const Line> endLinesOf(std::uint32_t number) const;
    const std::string& words(const Line& line) const { return *texts_[line.words]; }
    std::span<const std::uint8_t> data(const Line& line) const { return {bytes_.data() + line.data, line.count}; }

private:
    void keep(const std::string& text);
    void idleTurns(int turns);
    std::vector<Line> lines_;
    std::vector<std::uint32_t> firstLine_;  // by capture packet: its first line; one more at the end
    std::uint32_t lastFed_ = 0;
    std::uint32_t endFirst_ = 0;  // the end's lines, in lastFed_
    std::vector<std::uint8_t> bytes_;
    std::unordered_map<std::string, std::uint32_t> numbers_;
    std::vector<const std::string*> texts_;
    bool finished_ = false;
};

}  // namespace rcx
