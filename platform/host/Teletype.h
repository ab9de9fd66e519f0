// Plain output: the monitor's lines on standard output instead of a screen.
//
// Principles of operation: the console hands over every cell it writes into
// the output window and every line end; a line is sent when it ends, with
// ANSI colours for its attributes when asked for, and optionally led by the
// local time at which its first cell was written. Lines go out at once while
// the program waits for input (a reader of a pipe sees each line as it ends);
// in a batch run they are collected and written in large blocks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/pc/Machine.h"

namespace platform {

class Teletype : public LinePrinter {
public:
    Teletype(int fd, bool colours, bool timestamps);
    ~Teletype() override;
    void setHost(Host* host) { host_ = host; }
    // Batch: write in large blocks rather than at every line end.
    void setBatch(bool batch) { batch_ = batch; }

    void put(std::uint8_t character, std::uint8_t attribute) override;
    void lineEnd() override;
    void flush() override;

private:
    int fd_;
    bool colours_, timestamps_, batch_ = false;
    Host* host_ = nullptr;
    std::string line_, out_;  // the line being written, and what is ready to go
    int lastAttribute_ = 0x07;
    bool lineStarted_ = false;
    bool failed_ = false;
};

}  // namespace platform
