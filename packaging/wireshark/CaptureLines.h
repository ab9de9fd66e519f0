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
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Platform.h"

namespace rcx {

enum class Kind : std::uint8_t { Request = 1, Reply, Message, Damaged, Noise, Summary, Content };

// A line as it is read back.
struct Line {
    const std::string* words;
    Kind kind;
    bool packet;  // an RCX packet with an opcode: the fields below hold
    std::uint8_t opcode;
    std::uint8_t request;  // the opcode it is named for (a reply's request's)
    std::span<const std::uint8_t> data;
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
    // The lines of capture packet `number`, in order, into `lines`; once
    // the capture has been read, what its end showed comes after them in
    // its last packet fed.
    void linesOf(std::uint32_t number, std::vector<Line>& lines) const;

private:
    void keep(const std::string& text);
    void idleTurns(int turns);
    std::uint32_t words(const std::string& text);  // its number, the same for the same words
    void read(std::uint64_t from, std::uint64_t to, std::vector<Line>& lines) const;
    // The lines' records, packed, in blocks that never move: a record is
    // its words' number (4 bytes), its kind (and 0x80 for a packet), and a
    // packet's opcode, request, data count (2 bytes) and data bytes.
    static constexpr std::size_t kBlock = 1 << 20;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::vector<std::uint32_t> filled_;  // by block but the last: where its records end
    std::uint64_t end_ = 0;              // where the next record goes: block * kBlock + offset
    // Where each capture packet's records begin (one more at the end): from
    // the start of its group of kGroup packets, whose records hold far less
    // than 4 GiB, in 4 bytes a packet.
    static constexpr std::uint32_t kGroup = 4096;
    std::deque<std::uint32_t> firstRecord_;
    std::vector<std::uint64_t> groupStart_;
    void markUpTo(std::uint32_t number);
    std::uint64_t recordsOf(std::uint32_t number) const { return groupStart_[number / kGroup] + firstRecord_[number]; }
    std::uint32_t lastFed_ = 0;
    std::uint64_t endFirst_ = 0;  // the end's records, in lastFed_
    std::unordered_map<std::string, std::uint32_t> numbers_;
    std::deque<const std::string*> texts_;
    bool finished_ = false;
};

}  // namespace rcx
