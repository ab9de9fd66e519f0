// An output that must never hold the program up: a log or a record that is
// a FIFO, whose reader may stop reading at any time (a slow decoder, a
// stopped pager).
//
// Principles of operation: what is written is kept in a bounded queue
// (about 1 MB) and goes to the descriptor as far as it takes it without
// blocking, at every write and every flush; keys, the screen and the line go
// on meanwhile. A piece that does not fit while the reader stalls is lost
// whole, never in part, so the reader never sees half a line or half a
// block: the writer counts what it lost and says so. At the end what the
// reader has not taken by then is lost too: the end waits for no reader.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

class OutputQueue {
public:
    static constexpr std::size_t kLimit = 1 << 20;

    // `what` names the output in messages ("the log rcx.log").
    OutputQueue(int fd, std::string what, std::size_t limit = kLimit);
    // Takes `size` bytes whole and sends what the descriptor takes now;
    // false (and nothing taken) while they do not fit.
    bool put(const char* data, std::size_t size);
    // Sends what the descriptor takes now; false once the output failed.
    bool pump();
    std::size_t queued() const { return queue_.size() - sent_; }
    // Gives up what the reader has not taken yet and hands it back: the end
    // must not wait for a reader that stalls.
    std::string abandon();

private:
    int fd_;
    std::string what_;
    std::size_t limit_;
    std::string queue_;
    std::size_t sent_ = 0;  // of queue_, already written
    bool failed_ = false;
};

// Whether output to `fd` may block for a reader (a FIFO, a socket, a
// terminal): such a log or record goes through an OutputQueue.
bool mayStall(int fd);

}  // namespace platform
