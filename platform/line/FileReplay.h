// A line source that replays the raw bytes of a capture file. The bytes are
// all "on the line" from the start; the UART takes them one character time
// apart at the programmed rate, so the replay runs at line speed (or, fast,
// one a turn of the main loop). After the last byte the line is quiet.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/line/LineSource.h"

namespace platform {

class FileReplay : public HostedSource {
public:
    // `fast`: the bytes go as fast as the program shows them, not at line speed.
    FileReplay(std::string path, bool fast);
    ~FileReplay() override;

    bool open(std::string& error);
    const RxByte* peek() override;
    void pop() override;
    bool finished() override;
    void setLine(const LineSettings&) override { programmed_ = true; }
    void service(std::int64_t now) override;
    std::int64_t nextServiceDue() const override { return programmed_ && start_ == kNever ? 0 : kNever; }
    bool paced() const override { return !fast_; }

private:
    bool fill();

    std::string path_;
    bool fast_;
    std::FILE* file_ = nullptr;
    std::vector<unsigned char> chunk_;
    std::size_t position_ = 0;
    RxByte current_{};
    // The replay starts at the first look at the host after the system has
    // programmed the line, so no byte falls into the UART's set-up.
    bool programmed_ = false;
    std::int64_t start_ = kNever;
};

}  // namespace platform
