// pcapng, the capture format of Wireshark and tcpdump: what a timed record
// of the line is written in, and what a timed replay reads.
//
// Principles of operation: a capture is a run of blocks, each framed by its
// type and its total length (at both ends). A section header begins a
// section and fixes its byte order; interface descriptions follow (here one
// per COM port and line setting, with the port's name and its settings);
// each enhanced packet block carries the bytes of one stretch of the line
// and the moment its last byte came in. Captures may be concatenated: every
// section stands alone. The writer appends little-endian blocks with
// nanosecond times. The reader takes a capture piecewise, as a file or
// a pipe gives it, and hands out the packets in order with their interface,
// in either byte order and at any time resolution; blocks it has no use for
// are passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::pcapng {

// LINKTYPE_USER0 (DLT_USER0): the raw bytes of a serial line, no header.
// User link types are set aside for private use; Wireshark hands them to
// whatever dissector claims them (the RCX plugin that comes with the
// program does).
constexpr std::uint16_t kSerialLink = 147;
// A tap's PC side is an interface of its own, named as its port and this
// ("COM1 PC").
constexpr std::string_view kPcSide = " PC";
// Whether `interface` is the PC side of the tap on `port`.
constexpr bool isPcSide(std::string_view interface, std::string_view port) {
    return interface.size() == port.size() + kPcSide.size() && interface.starts_with(port) &&
           interface.ends_with(kPcSide);
}

// A block's type and the first field of a section header (the same in both
// byte orders); the magic that gives a section's byte order.
constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A, kByteOrderMagic = 0x1A2B3C4D;
// No block of a capture this program reads comes near this; a length beyond
// it is a broken file, not a reason to hold it all in memory.
constexpr std::size_t kLongestBlock = 16 << 20;
// The longest packet block on a serial line's interface: the recorder
// writes at most 4,096 bytes a packet, this is sixteen times that. A longer
// one is a broken or crafted file, and would cost its length in memory.
constexpr std::size_t kLongestSerialBlock = 32 + (64 << 10);
// Packet times a capture may give: the years 1824 to 2116 (2^62 ns either
// side of the epoch), so that arithmetic on them cannot overflow.
constexpr std::int64_t kLatestTime = std::int64_t{1} << 62;

// A word of a block at `b` in its section's byte order.
constexpr std::uint32_t word(const std::uint8_t* b, bool bigEndian) {
    return bigEndian ? std::uint32_t{b[0]} << 24 | b[1] << 16 | b[2] << 8 | b[3]
                     : std::uint32_t{b[3]} << 24 | b[2] << 16 | b[1] << 8 | b[0];
}

// The frame of a block, read from its first 12 bytes: its type and length
// in its section's byte order (a section header sets `bigEndian`), or what
// is wrong with it: a section header without the magic, a first block that
// is no section header, a length no block can have. Each reader words the
// fault for its own message.
struct BlockFrame {
    enum class Fault { None, NoMagic, NoSection, Length } fault;
    std::uint32_t type, length;
};
BlockFrame blockFrame(const std::uint8_t* start, bool first, bool& bigEndian);

// The name of a link type for messages ("link type 1 (Ethernet)").
std::string linkTypeName(std::uint16_t linkType);

// Whether `data` (`size` bytes, the start of a file) begins a section.
bool looksLikeCapture(const std::uint8_t* data, std::size_t size);

void appendSection(std::string& out, std::string_view application);
// `comment`: the line settings in words; `bitsPerSecond`: the line's rate.
void appendInterface(std::string& out, std::string_view name, std::string_view description, std::string_view comment,
                     std::uint64_t bitsPerSecond);
// `timeNs`: nanoseconds since the epoch; `comments`: its packet comments
// (opt_comment), which Wireshark shows and searches.
void appendPacket(std::string& out, std::uint32_t interface, std::int64_t timeNs, const std::uint8_t* data,
                  std::size_t size, const std::vector<std::string>& comments = {});

struct Packet {
    std::uint32_t section = 0;   // counts from 1
    std::string_view interface;  // its interface's name (empty when it has none)
    std::uint16_t linkType = 0;
    std::int64_t time = 0;               // nanoseconds since the epoch
    const std::uint8_t* data = nullptr;  // valid until the reader is fed or asked again
    std::size_t size = 0;
};

class Reader {
public:
    enum class Result { Packet, More, Broken };

    void feed(const std::uint8_t* data, std::size_t size);
    // The next packet; More when the next block is not complete yet; Broken
    // (for good) when what came is no capture, or a block is malformed.
    Result next(Packet& packet);
    // What was wrong, once next() gave Broken.
    const std::string& fault() const { return fault_; }
    // Whether part of a block is held (a capture that ends there is cut).
    bool partial() const { return position_ < buffer_.size(); }
    // Whether the section read so far describes a serial line's interface
    // of that name.
    bool hasSerialInterface(std::string_view name) const;
    // Every link type the captures' interfaces gave so far, each once.
    const std::vector<std::uint16_t>& linkTypes() const { return linkTypes_; }
    // Packets on an interface their section never described, passed over,
    // and the first such interface's number.
    std::uint64_t undescribed() const { return undescribed_; }
    std::uint32_t firstUndescribed() const { return firstUndescribed_; }

private:
    struct Interface {
        std::string name;
        std::uint16_t linkType;
        std::uint8_t resolution;  // if_tsresol: 10^-n s, or 2^-n s with the top bit
        __int128 offsetNs;        // if_tsoffset
    };

    std::uint32_t word(std::size_t at) const;
    std::uint16_t half(std::size_t at) const;
    Result broken(std::string why);
    void describeInterface(std::size_t body, std::size_t length);
    // False where the time lies outside what a capture may give.
    bool nanoseconds(const Interface& interface, std::uint64_t stamp, std::int64_t& ns) const;
    Result packetBlock(std::size_t body, std::size_t size, Packet& packet);

    std::vector<std::uint8_t> buffer_;
    std::size_t position_ = 0;
    bool bigEndian_ = false;  // the section's byte order
    std::uint32_t section_ = 0;
    std::vector<Interface> interfaces_;
    std::vector<std::uint16_t> linkTypes_;
    std::uint64_t undescribed_ = 0;
    std::uint32_t firstUndescribed_ = 0;
    std::string fault_;
};

}  // namespace platform::pcapng
