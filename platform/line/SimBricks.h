// Two simulated RCX bricks talking over infrared: a master sending motor
// commands and a slave answering with its sensor states, as set-message
// packets at 2400 bit/s, 8 data bits, odd parity, 1 stop bit.
//
// Principles of operation: the bricks put their packets on a simulated line
// (SimLine.h, which gives the receiver what it hears at the format the
// system programmed), with pauses between packets and, now and then, a lost
// byte, a flipped bit or a lost header. They talk as far ahead as the
// receiver is about to listen.
#pragma once

#include <cstdint>
#include <random>

#include "platform/line/SimLine.h"

namespace platform {

class SimBricks : public SimLine {
public:
    explicit SimBricks(std::uint32_t seed = 1);

private:
    void sendUntil(std::int64_t t) override;
    void sendPacket(std::int64_t start, std::uint8_t message);

    std::mt19937 random_;
    std::uint8_t motor_ = 0x80;
    std::uint8_t sensors_ = 0;
};

}  // namespace platform
