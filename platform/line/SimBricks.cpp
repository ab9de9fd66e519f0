/*
 * Fills the line with rounds of a command packet and its answer, a few damaged on the way; each
 * start is reckoned from sent(), which the packet before has moved on through send().
 */
#include "platform/line/SimBricks.h"

#include <algorithm>

namespace platform {

namespace {
constexpr std::int64_t kMs = 1'000'000;
constexpr int kFaultPercent = 4;
}  // namespace

SimBricks::SimBricks(std::uint32_t seed) : random_(seed) {}

void SimBricks::sendPacket(std::int64_t start, std::uint8_t m) {
    // Covers 0xF7 and m alone, modulo 256: for m = 0x80 the sum is 0x77, and its complement 0x88
    // follows it.
    const std::uint8_t sum = static_cast<std::uint8_t>(0xF7 + m);
    std::uint8_t packet[9] = {
        0x55, 0xFF, 0x00, 0xF7, 0x08, m, static_cast<std::uint8_t>(~m), sum, static_cast<std::uint8_t>(~sum)};
    int first = 0, count = 9;
    if (static_cast<int>(random_() % 100) < kFaultPercent) {
        switch (random_() % 3) {
            case 0:
                first = 1;
                count = 8;
                break;  // the header's 0x55 lost
            case 1: {   // one byte lost
                // From 1 to 8, so never the 0x55; at 8 nothing is copied and the shorter count
                // drops the last byte.
                const int lost = 1 + static_cast<int>(random_() % 8);
                std::copy(packet + lost + 1, packet + 9, packet + lost);
                count = 8;
                break;
            }
            default: packet[random_() % 9] ^= static_cast<std::uint8_t>(1u << (random_() % 8)); break;
        }
    }
    send(start, packet + first, count);
}

void SimBricks::sendUntil(std::int64_t t) {
    // Each round's pauses add at least 360 ms, so the loop ends, with the line filled to t or
    // beyond.
    while (sent() < t) {
        // The master changes one thing now and then and sends its command;
        // the slave answers with what its three sensors see.
        if (random_() % 4 == 0) motor_ = static_cast<std::uint8_t>(0x80 | (random_() & 0x7F));
        if (random_() % 3 == 0) sensors_ = static_cast<std::uint8_t>(random_() & 0x07);
        const std::int64_t pause = (300 + static_cast<std::int64_t>(random_() % 500)) * kMs;
        sendPacket(sent() + pause, motor_);
        const std::int64_t answer = (60 + static_cast<std::int64_t>(random_() % 60)) * kMs;
        sendPacket(sent() + answer, static_cast<std::uint8_t>(0x08 | sensors_));
    }
}

}  // namespace platform
