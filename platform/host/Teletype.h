// Plain output: the monitor's lines on standard output instead of a screen.
//
// Principles of operation: the console hands over every cell it writes into
// the output window and every line end; a line is complete when it ends, with
// ANSI colours for its attributes when asked for, and optionally led by the
// local time at which its first cell was written, or by the time since the
// line before (on the steady clock, so it never wraps at midnight). Complete lines are written
// in blocks: at the end of each burst of input (before the program waits, so
// a reader of a pipe sees every line at most a gathering window late), when
// 64 KiB are together (a fast replay) and at the end. The output
// holds exactly the monitor's lines: the break marker the system writes for a
// Ctrl-Break is left out, and so is the empty line that the end work's line
// end would give (an open line is still ended).
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/OutputQueue.h"
#include "platform/host/CommandLine.h"
#include "platform/pc/Machine.h"

namespace platform {

class TeletypeOutput : public Teletype {
public:
    // `what` names the output in a failure message ("standard output").
    TeletypeOutput(int fd, bool colours, Timestamps timestamps, std::string what = "standard output");
    // From now on the lines go out through a bounded queue that never blocks
    // (a log that is a FIFO): while it is full, lines are lost whole and
    // counted, and a notice says how many ("the log F fell behind: 120 lines
    // not written") once it takes lines again, or at the end.
    void neverBlock();
    ~TeletypeOutput() override;
    // The machine whose clock stamps the lines: the moment the system wrote
    // a line is its line time, which may run ahead of the host's clock.
    void setClock(Machine* machine) { clock_ = machine; }

    void write(const std::uint8_t* characters, int count, std::uint8_t attribute) override;
    void lineEnd() override;
    void flush() override;
    void breakTaken() override { dropping_ = true; }
    void ending() override { ending_ = true; }

private:
    void stamp();
    void sayLost();

    int fd_;
    bool colours_;
    Timestamps timestamps_;
    static constexpr std::int64_t kNoStamp = INT64_MIN;
    std::int64_t lastStamp_ = kNoStamp;  // the line before's, in hundredths of the steady clock
    Machine* clock_ = nullptr;
    std::string line_, out_;  // the line being written, and what is ready to go
    int lastAttribute_ = 0x07;
    bool lineStarted_ = false;
    bool failed_ = false;
    bool dropping_ = false;  // the break marker is being written
    bool ending_ = false;
    std::string what_;
    std::unique_ptr<OutputQueue> queue_;
    std::uint64_t lost_ = 0;  // lines the queue had no room for, not yet said
};

// The same lines on several outputs (standard output and a log).
class TeletypeFanOut : public Teletype {
public:
    void add(Teletype* teletype) { teletypes_.push_back(teletype); }
    void write(const std::uint8_t* characters, int count, std::uint8_t attribute) override {
        for (Teletype* p : teletypes_) p->write(characters, count, attribute);
    }
    void lineEnd() override {
        for (Teletype* p : teletypes_) p->lineEnd();
    }
    void flush() override {
        for (Teletype* p : teletypes_) p->flush();
    }
    void breakTaken() override {
        for (Teletype* p : teletypes_) p->breakTaken();
    }
    void ending() override {
        for (Teletype* p : teletypes_) p->ending();
    }

private:
    std::vector<Teletype*> teletypes_;
};

}  // namespace platform
