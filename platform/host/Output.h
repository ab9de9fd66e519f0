// Writing to the host's output descriptors (the terminal, standard output, a
// log or a record file).
//
// Principles of operation: a write goes on until every byte is out, waiting
// while a non-blocking descriptor is full. It gives up as soon as a
// terminating signal is pending: the program is about to end, and its end
// work must not hang on a reader that has gone; from then on the descriptor
// is non-blocking (its mode is put back when the process ends). A closed pipe
// ends the program as SIGPIPE would; any other error is the program's failure:
// it ends with exit status 1 and a one-line message naming the output.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Gives false when not all bytes went out. `what` names the output in the
// failure message ("standard output"); null for the terminal, whose failure
// means that it went away: the program ends as a SIGHUP would end it.
bool writeAll(int fd, const char* data, std::size_t size, const char* what);
// Makes `fd` non-blocking for the rest of the end.
void stopBlocking(int fd);
// The first output failure's message, or empty.
const std::string& outputFailure();
// Puts back the blocking mode of descriptors that the end made non-blocking.
void restoreOutputModes();

}  // namespace platform
