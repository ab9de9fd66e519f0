// The tool's side of a tap (TapSource.h): what a PC tool or an emulator
// reaches the line through.
//
// Principles of operation: one descriptor to wait on; a read gives the
// tool's bytes, a change of its line settings, a tool that came or one that
// let go; a write gives the tool what the line brought, as much as it takes
// now. A side that has no line settings (a TCP client) never reports one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/LineSettings.h"

namespace platform {

class TapTool {
public:
    virtual ~TapTool() = default;

    enum class Input { Nothing, Bytes, Settings, Attached, Gone };

    // The descriptor to wait on.
    virtual int fd() const = 0;
    // Whether a tool is there to hear the line.
    virtual bool attached() const = 0;
    // Reads what the tool side has: its bytes (`count` of them into `data`),
    // or one of the other inputs.
    virtual Input read(std::uint8_t* data, std::size_t size, std::size_t& count) = 0;
    // The line settings the tool set last.
    virtual LineSettings settings() const { return kRcxLine; }
    // Writes to the tool what it can take now; gives how many bytes.
    virtual std::size_t write(const std::uint8_t* data, std::size_t size) = 0;
    // Everything closed; safe in a signal handler.
    virtual void close() = 0;
};

}  // namespace platform
