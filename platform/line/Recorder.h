// A record of a line: every byte a COM port receives, exactly as received,
// in a file that a file: replay plays back. Written in blocks, at least once
// a second while bytes come, when the program waits and at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class Recorder {
public:
    // Takes over `fd` (opened for appending); `name` names the file in
    // messages.
    Recorder(int fd, std::string name);
    ~Recorder();

    void put(std::uint8_t byte, std::int64_t now);
    void flush();

private:
    int fd_;
    std::string name_;
    std::vector<std::uint8_t> pending_;
    std::int64_t lastFlush_;
    bool failed_ = false;
};

}  // namespace platform
