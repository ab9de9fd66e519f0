// A line source that replays the raw bytes of a capture file. The bytes are
// all "on the line" from the start; the UART takes them one character time
// apart at the programmed rate, so the replay runs at line speed. After the
// last byte the line is quiet.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/LineSource.h"

namespace platform {

class FileReplay : public LineSource {
public:
    explicit FileReplay(std::string path);
    ~FileReplay() override;

    bool open(std::string& error);
    const RxByte* peek() override;
    void pop() override;
    // Whether every byte of the file has been taken.
    bool exhausted();

private:
    bool fill();

    std::string path_;
    std::FILE* file_ = nullptr;
    std::vector<unsigned char> chunk_;
    std::size_t position_ = 0;
    RxByte current_{};
};

}  // namespace platform
