// A capture file that a record appends to: one program at a time, and only
// after whole blocks.
//
// Principles of operation: a record takes an exclusive lock on its file
// (flock) and holds it while it records, so that a second program recording
// into the same file is refused instead of interleaving its sections with
// the first's. Before a new section goes on, the file's blocks are walked
// from its start by their frames alone (type, and the length at both ends):
// a last block cut short, the trace of a full disk or a kill, is cut off, so
// that what comes after it can be read; a file that is no whole capture
// before that tail is refused. Blocks are read a window at a time, so a long
// capture is walked with few reads.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Takes the exclusive lock of the file open at `fd` without waiting; false
// while another program holds it.
bool lockForRecording(int fd);

struct CaptureTail {
    enum class Kind { Whole, Torn, Broken };
    Kind kind = Kind::Whole;
    std::uint64_t whole = 0;  // where the whole blocks end
    std::string fault;        // what is wrong, for Broken
};

// Walks the capture read from `fd` (`size` bytes; a capture in either byte
// order, sections concatenated).
CaptureTail walkCapture(int fd, std::uint64_t size);

}  // namespace platform
