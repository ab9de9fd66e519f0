// A line source that replays a capture: a timed one (pcapng, as --record
// writes it) or the raw bytes of one.
//
// Principles of operation: a timed capture gives stretches of bytes with the
// moment each came in. They come in again the same time apart, counted from
// the replay's start (fast: on the machine's own clock, which then skips
// ahead to each moment instead of waiting), each stretch as a host read
// brings it: its bytes stamped one character time apart up to its moment.
// So the pauses are those of the capture, and the capture's clock is the
// time of day of the replay (captureTime). Of several ports in one capture
// the port's own is replayed (the interface named as the port), else the
// first that has bytes; a capture that was appended to continues one second
// after the end of the part before it. A tap's capture has the PC tool's
// bytes on an interface of their own beside the port's (its name and " PC"):
// both are replayed, each byte marked with its side. The raw bytes of a capture are all
// "on the line" from the start; the UART takes them one character time apart
// at the programmed rate, so the replay runs at line speed (or, fast, one a
// turn of the main loop). After the last byte the line is quiet. A capture
// may also come through a FIFO or a pipe: it is read without blocking,
// through the same poll as the devices (a raw capture's bytes are on the line
// from the moment they are read); its writer's end is the replay's end. A
// file that another program cuts short while it plays ends the replay with a
// notice. Packets it cannot replay are passed over and said at its end:
// packets of another link type (a capture of a network), or on an interface
// the capture never describes; a packet whose time jumps by more than a year
// comes in as a new part.
#pragma once

#include <string>
#include <vector>

#include "platform/line/ArrivalStamps.h"
#include "platform/line/LineSource.h"
#include "platform/line/Pcapng.h"
#include "platform/line/RxQueue.h"

namespace platform {

class FileReplay : public HostedSource {
public:
    // `fast`: the bytes go as fast as the program shows them, not at line
    // speed; `port` ("COM1") chooses the port of a capture with several.
    FileReplay(std::string path, bool fast, std::string port = "COM1");
    ~FileReplay() override;

    // Opens the capture; a directory, or a file that cannot be read, gives a
    // one-line message.
    bool open(std::string& error);
    const RxByte* peek() override;
    void pop() override;
    // The setup cleared the UART: what came in of a timed capture is lost,
    // as on the live line. Raw bytes, and a fast replay's, wait for the
    // program instead.
    std::size_t flushInput(std::int64_t now) override;
    bool waits() const override { return !timed_ || fast_; }
    bool finished() override;
    void setLine(const LineSettings& line) override;
    void service(std::int64_t now) override;
    int fd() const override { return stream_ ? fd_ : -1; }
    bool wantsInput() const override;
    std::size_t held() const override { return pending_.size(); }
    std::int64_t nextServiceDue() const override;
    std::int64_t nextArrival() const override;
    // A timed capture keeps its own pace (fast, on a clock that skips ahead).
    bool paced() const override { return timed_ || !fast_; }
    int paceSlack() const override { return timed_ ? kHostPaceSlack : 0; }

    // Whether it replays a timed capture (known once its start is read).
    bool timed() const { return timed_; }
    bool fast() const { return fast_; }
    // The capture's time (ns since the epoch) at machine moment `now`, once
    // the replay of a timed capture has begun.
    bool captureTime(std::int64_t now, std::int64_t& time) const;

private:
    // Where a part (section) of a timed capture lies on the machine's clock:
    // its first packet at `base`.
    struct Placement {
        std::int64_t base = 0, origin = 0;
        bool valid = false;
    };

    bool fill();
    void readChunk(std::int64_t now);
    bool nextPacket();
    bool take(const pcapng::Packet& packet);
    void release(std::int64_t now);
    bool roomForNext() const;
    void place(const pcapng::Packet& packet);
    void reachedEnd();

    std::string path_;
    bool fast_;
    std::string port_;
    int fd_ = -1;
    bool stream_ = false;       // a FIFO, pipe or character device rather than a file
    bool fifo_ = false;         // a FIFO or pipe: it reads nothing until its writer comes
    bool saysItsSize_ = false;  // a file whose size stat() gives
    bool eof_ = false;
    bool detected_ = false;  // whether the capture is timed is known
    bool timed_ = false;
    std::vector<unsigned char> chunk_;
    std::size_t position_ = 0;
    std::uint64_t read_ = 0;      // bytes read from the file so far
    std::int64_t chunkTime_ = 0;  // when the chunk was read (a stream's bytes)
    RxByte current_{};
    // The replay starts at the first look at the host after the system has
    // programmed the line, so no byte falls into the UART's set-up (a
    // stream's at its first bytes).
    bool programmed_ = false;
    std::int64_t start_ = kNever;

    // A timed capture: the next stretch of bytes and when it comes in, the
    // placement of its part and of the part being replayed, and the bytes
    // that came in and wait for the UART.
    pcapng::Reader reader_;
    std::uint32_t section_ = 0;
    std::string chosen_;   // the interface replayed in this section
    bool tapped_ = false;  // it has a tap's PC side beside it (chosen_ + " PC")
    bool haveNext_ = false;
    std::vector<std::uint8_t> next_;
    std::size_t nextTaken_ = 0;  // of next_, in pending_ already (a stretch larger than the hold limit)
    LineSide nextSide_ = LineSide::Unknown;
    std::int64_t nextDue_ = 0;
    Placement nextPlace_, place_;
    std::int64_t lastDue_ = kLongAgo;
    RxQueue pending_;
    ArrivalStamps stamps_;
    std::int64_t characterTime_ = 0;
    // Packets passed over, said once the capture has been read: those of
    // another link type than a serial line's (the first such), and those
    // placed anew after a jump of their time.
    std::uint64_t otherLink_ = 0, jumps_ = 0;
    std::uint16_t firstOtherLink_ = 0;
};

}  // namespace platform
