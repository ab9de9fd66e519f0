// A record of a line: every byte a COM port receives, exactly as received,
// in a file that a file: replay plays back.
//
// Principles of operation: a capture (pcapng, Pcapng.h) keeps when the
// bytes came as well: one interface per recorded port and line setting (the
// port's name, its source and its settings), and one packet per stretch of
// bytes the port took together, as a host read brings them, stamped with
// the moment its last byte came in. So a replay comes in again as the line
// did, and Wireshark shows the stretches with their times. The lines the
// protocol view shows ride along as packet comments: each on the stretch
// of the port that brought the last byte, the one being gathered when the
// line was shown, else the next (what a pause ends, the stretch after the
// pause; what the end shows, a packet of no bytes). So Wireshark names the
// packets in the program's own words, every framing's, with no dissector;
// a replay passes over them. Several ports may share one capture. A raw
// record (a file named *.bin) keeps the bytes alone. A Flipper file (*.ir)
// keeps the light a tower would send for the bytes, at the line's rate
// (FlipperIr.h). Written in blocks, at least once a second while bytes
// come, when the program waits and at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/LineSettings.h"
#include "platform/base/OutputQueue.h"
#include "platform/line/FlipperIr.h"

namespace platform {

// The end of an interface's description in a capture recorded with the
// protocol view on: its packets carry the view's lines, as a reader of the
// interface's description in Wireshark learns here.
inline constexpr const char* kWordsMark = "; its packet comments are the protocol view's lines";

class Recorder {
public:
    enum class Format { Raw, Capture, Flipper };

    // Takes over `fd` (opened for appending); `name` names the file in
    // messages; `fresh`: the file is empty (a Flipper file's header goes
    // first); `words`: the protocol view is on, and its lines come.
    Recorder(int fd, std::string name, Format format, WallClock& clock, bool fresh = false, bool words = false);
    ~Recorder();

    // A port that records here ("COM1" and its source); gives the number
    // that put() takes.
    int addPort(std::string port, std::string source);
    // A byte that port `port` took at `now`, complete on the line at `done`,
    // in the line settings `line`.
    void put(int port, const LineSettings& line, std::uint8_t byte, std::int64_t done, std::int64_t now);
    // A line the protocol view showed.
    void note(std::string line);
    // Ends every stretch and writes what is pending (the program waits or,
    // `ending`, ends: a Flipper signal under way ends only then, and the
    // lines shown after the last byte go on a packet of their own with no
    // bytes).
    void flush(bool ending = false);
    Format format() const { return format_; }
    // From now on the capture goes out through a bounded queue that never
    // blocks (a record that is a FIFO): what does not fit while the reader
    // stalls is lost in whole blocks and counted, and the capture goes on
    // with a new section that describes every port again, so that the reader
    // can read what follows.
    void neverBlock();
    // At the end: what a stalled reader has not taken is given up (the end
    // waits for no reader) and said.
    void finish();

private:
    struct Port {
        std::string name, source;
        LineSettings line{};  // the settings its interface says
        std::uint32_t interface = 0;
        std::vector<std::uint8_t> stretch;  // bytes taken together, not yet written
        LineSettings stretchLine{};
        std::int64_t lastDone = 0, lastTaken = 0;
        std::vector<std::string> notes;  // the comments of its next packet
    };

    void endStretch(Port& port);
    // Ends the open stretches that are `over`, in the order they came.
    template <class Over>
    void endStretches(Over over);
    void describe(Port& port, const LineSettings& line);
    void write();
    void sayLost();

    int fd_;
    std::string name_;
    Format format_;
    WallClock& clock_;
    std::vector<Port> ports_;
    std::uint32_t interfaces_ = 0;
    flipper::Writer light_;  // a Flipper file's signals
    std::string pending_;    // what goes to the file at the next write
    std::int64_t lastFlush_;
    bool words_;
    bool failed_ = false;
    std::unique_ptr<OutputQueue> queue_;
    std::uint64_t packets_ = 0;  // packets in pending_ (raw bytes and light: bytes)
    std::uint64_t lost_ = 0;     // packets the queue had no room for, not yet said
};

}  // namespace platform
