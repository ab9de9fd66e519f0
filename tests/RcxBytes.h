// Bytes of the RCX protocol as the tests write them: from hex text, and
// whole packets.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    for (std::string b; in >> b;) out.push_back(static_cast<std::uint8_t>(std::stoi(b, nullptr, 16)));
    return out;
}

// A packet as the protocol frames it: header, pairs, checksum pair.
inline Bytes packet(std::uint8_t op, const Bytes& data) {
    Bytes p = {0x55, 0xFF, 0x00, op, static_cast<std::uint8_t>(~op)};
    std::uint8_t sum = op;
    for (std::uint8_t d : data) {
        p.push_back(d);
        p.push_back(static_cast<std::uint8_t>(~d));
        sum = static_cast<std::uint8_t>(sum + d);
    }
    p.push_back(sum);
    p.push_back(static_cast<std::uint8_t>(~sum));
    return p;
}

}  // namespace test
