// A line source that replays the raw bytes of a capture. The bytes are all
// "on the line" from the start; the UART takes them one character time apart
// at the programmed rate, so the replay runs at line speed (or, fast, one a
// turn of the main loop). After the last byte the line is quiet. A capture
// may also come through a FIFO or a pipe: it is read without blocking, through
// the same poll as the devices, and its bytes are on the line from the moment
// they are read; its writer's end is the replay's end.
#pragma once

#include <string>
#include <vector>

#include "platform/line/LineSource.h"

namespace platform {

class FileReplay : public HostedSource {
public:
    // `fast`: the bytes go as fast as the program shows them, not at line speed.
    FileReplay(std::string path, bool fast);
    ~FileReplay() override;

    // Opens the capture; a directory, or a file that cannot be read, gives a
    // one-line message.
    bool open(std::string& error);
    const RxByte* peek() override;
    void pop() override;
    bool finished() override;
    void setLine(const LineSettings&) override { programmed_ = true; }
    void service(std::int64_t now) override;
    int fd() const override { return stream_ ? fd_ : -1; }
    bool wantsInput() const override { return stream_ && !eof_ && position_ >= chunk_.size(); }
    std::int64_t nextServiceDue() const override { return programmed_ && start_ == kNever ? 0 : kNever; }
    bool paced() const override { return !fast_; }

private:
    bool fill();
    void readChunk(std::int64_t now);

    std::string path_;
    bool fast_;
    int fd_ = -1;
    bool stream_ = false;  // a FIFO or pipe rather than a file
    bool eof_ = false;
    std::vector<unsigned char> chunk_;
    std::size_t position_ = 0;
    std::int64_t chunkTime_ = 0;  // when the chunk was read (a stream's bytes)
    RxByte current_{};
    // The replay starts at the first look at the host after the system has
    // programmed the line, so no byte falls into the UART's set-up.
    bool programmed_ = false;
    std::int64_t start_ = kNever;
};

}  // namespace platform
