/*
 * Writes pcapng captures and reads them back piece by piece. The append functions build a block's
 * body in a string of its own and frame it with block(), in little-endian order whatever the host;
 * a section must come first, then its interfaces, then packets that name an interface by its place
 * in that order. Reader takes bytes by feed() and gives packets by next(), keeping the byte order
 * and the interfaces of the section it is in, as later blocks cannot be read without them.
 */
#include "platform/line/Pcapng.h"

#include "platform/base/Notice.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::pcapng {

namespace {
constexpr std::uint32_t kInterface = 1, kEnhancedPacket = 6;
// Codes 0 and 1 hold in every block; the others have their meaning only within their own type of
// block.
constexpr std::uint16_t kEndOfOptions = 0, kComment = 1, kIfName = 2, kIfDescription = 3, kShbApplication = 4,
                        kIfSpeed = 8, kIfTsResolution = 9, kIfTsOffset = 14;
constexpr std::uint8_t kNanoseconds = 9;

void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v);
    out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// Counts from the start of `out`, so it suits only a string that began empty or aligned: 5 bytes
// get 3 more, 8 bytes get none.
void pad(std::string& out) { out.append((4 - out.size() % 4) % 4, '\0'); }

void option(std::string& out, std::uint16_t code, std::string_view value) {
    put16(out, code);
    // The length leaves out the padding and has 16 bits, so a value may have at most 65535 bytes.
    put16(out, static_cast<std::uint16_t>(value.size()));
    out += value;
    pad(out);
}

// A block around `body` (a multiple of 4 bytes): type and total length
// before it, the length again after it.
void block(std::string& out, std::uint32_t type, const std::string& body) {
    // The 12 are the type and the two lengths, 4 bytes each; an empty body still makes a block of
    // 12.
    const auto length = static_cast<std::uint32_t>(body.size() + 12);
    put32(out, type);
    put32(out, length);
    out += body;
    put32(out, length);
}

std::string littleEndian64(std::uint64_t v) {
    std::string bytes;
    put32(bytes, static_cast<std::uint32_t>(v));
    put32(bytes, static_cast<std::uint32_t>(v >> 32));
    return bytes;
}
}  // namespace

// With 4 to 11 bytes the block type alone decides, as the byte-order magic at 8 to 11 is not whole
// yet; a caller with more bytes gets the stricter answer.
bool looksLikeCapture(const std::uint8_t* data, std::size_t size) {
    static constexpr std::uint8_t kStart[4] = {0x0A, 0x0D, 0x0D, 0x0A};
    if (size < 4 || std::memcmp(data, kStart, 4) != 0) return false;
    if (size < 12) return true;
    static constexpr std::uint8_t kLittle[4] = {0x4D, 0x3C, 0x2B, 0x1A}, kBig[4] = {0x1A, 0x2B, 0x3C, 0x4D};
    return std::memcmp(data + 8, kLittle, 4) == 0 || std::memcmp(data + 8, kBig, 4) == 0;
}

void appendSection(std::string& out, std::string_view application) {
    std::string body;
    put32(body, kByteOrderMagic);
    put16(body, 1);  // version 1.0
    put16(body, 0);
    body += littleEndian64(~0ull);  // section length not given
    option(body, kShbApplication, application);
    option(body, kEndOfOptions, {});
    block(out, kSectionHeader, body);
}

void appendInterface(std::string& out, std::string_view name, std::string_view description, std::string_view comment,
                     std::uint64_t bitsPerSecond) {
    std::string body;
    put16(body, kSerialLink);
    put16(body, 0);
    put32(body, 0);  // no snapshot length: packets are whole
    option(body, kIfName, name);
    option(body, kIfDescription, description);
    option(body, kComment, comment);
    // A speed of 0 counts as unknown and is left out.
    if (bitsPerSecond) option(body, kIfSpeed, littleEndian64(bitsPerSecond));
    option(body, kIfTsResolution, std::string_view(reinterpret_cast<const char*>(&kNanoseconds), 1));
    option(body, kEndOfOptions, {});
    block(out, kInterface, body);
}

// `interface` counts from 0 over the appendInterface() calls since the last appendSection(). The
// stamp is unsigned, so timeNs must not be negative. Five data bytes make a body of 20 + 5, padded
// to 28, and so a block of 40 without comments.
void appendPacket(std::string& out, std::uint32_t interface, std::int64_t timeNs, const std::uint8_t* data,
                  std::size_t size, const std::vector<std::string>& comments) {
    std::string body;
    const auto stamp = static_cast<std::uint64_t>(timeNs);
    put32(body, interface);
    // The stamp goes high half first, each half little-endian, so littleEndian64() would not do
    // here.
    put32(body, static_cast<std::uint32_t>(stamp >> 32));
    put32(body, static_cast<std::uint32_t>(stamp));
    // Captured and original length are the same, since a packet is never cut.
    put32(body, static_cast<std::uint32_t>(size));
    put32(body, static_cast<std::uint32_t>(size));
    body.append(reinterpret_cast<const char*>(data), size);
    pad(body);
    for (const std::string& comment : comments) option(body, kComment, comment);
    if (!comments.empty()) option(body, kEndOfOptions, "");
    block(out, kEnhancedPacket, body);
}

// Moves the buffer's contents, so the data pointer of a packet from next() must not be used after
// this call.
void Reader::feed(const std::uint8_t* data, std::size_t size) {
    // What was handed out is given up now; the rest moves to the front.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ = 0;
    buffer_.insert(buffer_.end(), data, data + size);
}

std::string linkTypeName(std::uint16_t linkType) {
    static const std::pair<std::uint16_t, const char*> kNames[] = {{0, "BSD loopback"},
                                                                   {1, "Ethernet"},
                                                                   {101, "raw IP"},
                                                                   {105, "IEEE 802.11"},
                                                                   {113, "Linux cooked"},
                                                                   {127, "802.11 radiotap"},
                                                                   {kSerialLink, "serial bytes"},
                                                                   {187, "Bluetooth HCI"},
                                                                   {189, "USB"},
                                                                   {220, "USB"},
                                                                   {276, "Linux cooked v2"}};
    std::string text = "link type " + std::to_string(linkType);
    for (const auto& [type, name] : kNames)
        if (type == linkType) return text + " (" + name + ")";
    return text;
}

// Needs 12 readable bytes at `start`. A section header settles `bigEndian` by its magic before its
// length is read; other blocks go by the order the caller kept from their section. `first` insists
// on a header, as without one there is no order to go by.
BlockFrame blockFrame(const std::uint8_t* start, bool first, bool& bigEndian) {
    const bool header = word(start, false) == kSectionHeader;  // the same in both byte orders
    if (header) {
        const std::uint32_t magic = word(start + 8, false);
        if (magic != kByteOrderMagic && __builtin_bswap32(magic) != kByteOrderMagic)
            return {BlockFrame::Fault::NoMagic, 0, 0};
        bigEndian = magic != kByteOrderMagic;
    } else if (first) {
        return {BlockFrame::Fault::NoSection, 0, 0};
    }
    const std::uint32_t type = word(start, bigEndian), length = word(start + 4, bigEndian);
    // A length below 12 could not hold its own frame, and 0 would keep the reader on the same
    // block for good.
    if (length < 12 || length % 4 || length > kLongestBlock) return {BlockFrame::Fault::Length, type, length};
    return {BlockFrame::Fault::None, type, length};
}

// Knows only the current section, as next() clears the interfaces at each section header.
bool Reader::hasSerialInterface(std::string_view name) const {
    for (const Interface& interface : interfaces_)
        if (interface.name == name && interface.linkType == kSerialLink) return true;
    return false;
}

std::uint32_t Reader::word(std::size_t at) const { return pcapng::word(buffer_.data() + at, bigEndian_); }

std::uint16_t Reader::half(std::size_t at) const {
    const std::uint8_t* b = buffer_.data() + at;
    return static_cast<std::uint16_t>(bigEndian_ ? b[0] << 8 | b[1] : b[1] << 8 | b[0]);
}

// Drops all bytes held, so a further next() gives More rather than Broken: the caller has to act
// on the first answer.
Reader::Result Reader::broken(std::string why) {
    fault_ = std::move(why);
    buffer_.clear();
    position_ = 0;
    return Result::Broken;
}

// The options start 8 bytes in, after the link type, a reserved field and the snapshot length. One
// that runs past the block ends the search, and the interface is kept with what was read so far.
void Reader::describeInterface(std::size_t body, std::size_t length) {
    Interface interface { {}, half(body), 6, 0 };  // microseconds unless it says otherwise
    for (std::size_t at = body + 8; at + 4 <= body + length;) {
        const std::uint16_t code = half(at), size = half(at + 2);
        const std::size_t value = at + 4;
        if (code == kEndOfOptions || value + size > body + length) break;
        if (code == kIfName) interface.name.assign(reinterpret_cast<const char*>(&buffer_[value]), size);
        if (code == kIfTsResolution && size == 1) interface.resolution = buffer_[value];
        // The offset is in whole seconds and signed; the product is formed in 128 bits because it
        // may not fit in 64.
        if (code == kIfTsOffset && size == 8)
            interface.offsetNs =
                __int128{static_cast<std::int64_t>(bigEndian_ ? std::uint64_t{word(value)} << 32 | word(value + 4)
                                                              : std::uint64_t{word(value + 4)} << 32 | word(value))} *
                1'000'000'000;
        // Steps over the padding: a value of 5 bytes takes 8.
        at = value + (size + 3u) / 4 * 4;
    }
    if (std::find(linkTypes_.begin(), linkTypes_.end(), interface.linkType) == linkTypes_.end())
        linkTypes_.push_back(interface.linkType);
    // The place in the list is the number packets use, so the order must stay as read.
    interfaces_.push_back(std::move(interface));
}

// The top bit of the resolution chooses powers of two over powers of ten. At 6, a stamp of 1500000
// is multiplied by 10 three times and gives 1.5 s; at 0x8A (2^-10 s), 1024 gives one second. Finer
// than a nanosecond is cut off.
bool Reader::nanoseconds(const Interface& interface, std::uint64_t stamp, std::int64_t& ns) const {
    // In 128 bits: a stamp of 64 bits times 10^9 fits, and so does the
    // offset's sum.
    const int exponent = interface.resolution & 0x7F;
    unsigned __int128 scaled = stamp;
    if (interface.resolution & 0x80) {
        scaled = exponent < 64 ? scaled * 1'000'000'000 >> exponent : 0;
    } else {
        for (int e = exponent; e < 9; ++e) scaled *= 10;
        for (int e = 9; e < exponent && scaled; ++e) scaled /= 10;
    }
    const __int128 time = static_cast<__int128>(scaled) + interface.offsetNs;
    // Tested while still in 128 bits, as narrowing first could turn a time out of range into a
    // plausible one.
    if (time > kLatestTime || time < -kLatestTime) return false;
    ns = static_cast<std::int64_t>(time);
    return true;
}

// The body holds the interface, the stamp's high and low half, the captured and the original
// length, then the data at 20. next() has made sure of those 20 bytes, so size - 20 cannot wrap.
Reader::Result Reader::packetBlock(std::size_t body, std::size_t size, Packet& packet) {
    const std::uint32_t id = word(body), captured = word(body + 12);
    if (id >= interfaces_.size()) {
        if (undescribed_++ == 0) firstUndescribed_ = id;
        // More tells next() to go on with the following block here, not to wait for input.
        return Result::More;  // nothing to place it on: passed over
    }
    if (captured > size - 20) return broken("a pcapng packet block that holds fewer bytes than it says");
    const Interface& interface = interfaces_[id];
    std::int64_t time;
    if (!nanoseconds(interface, std::uint64_t{word(body + 4)} << 32 | word(body + 8), time))
        return broken("a packet time outside the years 1824 to 2116 (interface " + std::to_string(id) + ")");
    // The data is not copied: it points into buffer_ and holds until the next feed() or a Broken
    // result.
    packet = {section_, interface.name, interface.linkType, time, buffer_.data() + body + 20, captured};
    return Result::Packet;
}

// Goes through whole blocks until one gives a packet. On More position_ still stands at the
// unfinished block, which is looked at afresh after the next feed(); so call it until it no longer
// gives Packet, then feed again.
Reader::Result Reader::next(Packet& packet) {
    for (;;) {
        const std::size_t left = buffer_.size() - position_;
        if (left < 12) return Result::More;
        const std::size_t at = position_;
        const auto [fault, type, length] = blockFrame(buffer_.data() + at, section_ == 0, bigEndian_);
        switch (fault) {
            case BlockFrame::Fault::NoMagic:
                return broken("no capture (pcapng section header without byte-order magic)");
            case BlockFrame::Fault::NoSection:
                return broken("no capture (it does not begin with a pcapng section header)");
            case BlockFrame::Fault::Length: return broken("a pcapng block of " + std::to_string(length) + " bytes");
            case BlockFrame::Fault::None: break;
        }
        const bool header = type == kSectionHeader;
        // Known before its bytes are held: a serial line's packet is short.
        if (type == kEnhancedPacket && length > kLongestSerialBlock && word(at + 8) < interfaces_.size() &&
            interfaces_[word(at + 8)].linkType == kSerialLink)
            return broken("a pcapng packet block of " + std::to_string(length) + " bytes on the serial line " +
                          printable(interfaces_[word(at + 8)].name) + ", longer than a capture of one holds (at most " +
                          std::to_string(kLongestSerialBlock) + ")");
        if (left < length) return Result::More;
        // May be read only now that the whole block is held; a difference means the blocks are out
        // of step.
        if (word(at + length - 4) != length) return broken("a pcapng block whose two lengths differ");
        // Moved on before the block is handled, so that a returned packet is not given twice and
        // blocks of other types are passed over.
        position_ += length;
        const std::size_t body = at + 8, size = length - 12;
        if (header) {
            ++section_;
            // Interface numbers start again at 0 in each section.
            interfaces_.clear();
        } else if (type == kInterface && size >= 8) {
            describeInterface(body, size);
        } else if (type == kEnhancedPacket && size >= 20) {
            const Result result = packetBlock(body, size, packet);
            if (result != Result::More) return result;
        }
    }
}

}  // namespace platform::pcapng
