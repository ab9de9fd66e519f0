// A COM port of the board: where it sits on the bus, and what fills its
// slot: the UART, the pacer that feeds it, and the host side of its source.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/line/LinePacer.h"
#include "platform/line/LineSource.h"
#include "platform/pc/Uart16550.h"

namespace platform {

// Standard PC serial ports: base address and interrupt line of COM1..COM4.
struct ComPort {
    std::uint16_t base;
    int irq;
};
constexpr std::array<ComPort, 4> kComPorts{{{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}}};

struct ComSlot {
    std::unique_ptr<Uart16550> uart;
    std::unique_ptr<LinePacer<Uart16550>> pacer;
    HostLink* link = nullptr;
    bool output = false;   // the UART's interrupt output
    int waitIndex = -1;    // its entry in the machine's descriptors to wait on, or -1
    bool ended = false;    // its replay has given its last byte
    int secondIndex = -1;  // the entry of its second descriptor, or -1
};

}  // namespace platform
