// Writing all of a buffer to an output descriptor (the terminal, standard
// output, a log or a record file).
//
// Principles of operation: a write goes on until every byte is out, waiting
// while a non-blocking descriptor is full. What a write that cannot go on
// does is the host's policy (host/Output.h): the host gives up as soon as
// the program's end has come, so that its end work never hangs on a reader
// that has gone, and it decides what a failure means for the program.
// Without a policy (a test) a full descriptor is waited for and a failure
// gives false, nothing more.
#pragma once

#include <cstddef>

namespace platform {

class OutputPolicy {
public:
    virtual ~OutputPolicy() = default;
    // Whether the end has come: then `fd` blocks no more, and a write that
    // cannot go on gives up at once.
    virtual bool endComing(int fd) = 0;
    // Waits until `fd` takes more, or something else needs the program.
    virtual void waitWritable(int fd) = 0;
    // A write to `fd` failed with `err`; `what` names the output ("standard
    // output"), null for the terminal.
    virtual void failed(int fd, int err, const char* what) = 0;
};

// From now on writes follow `policy`.
void setOutputPolicy(OutputPolicy* policy);

// Gives false when not all bytes went out.
bool writeAll(int fd, const char* data, std::size_t size, const char* what);

}  // namespace platform
