// The host's policy for its outputs (see base/WriteAll.h).
//
// Principles of operation: a write gives up as soon as a terminating signal
// is pending: the program is about to end, and its end work must not hang on
// a reader that has gone; from then on the descriptor is non-blocking (its
// mode is put back when the process ends). A full descriptor is waited for
// until it takes more or a signal comes. A closed pipe on standard output or
// error ends the program as SIGPIPE would; the terminal failing means that it
// went away: the program ends as a SIGHUP would end it; any other error, also
// a log or record FIFO whose reader went away, is the program's failure: it
// ends with exit status 1 and a one-line message naming the output.
#pragma once

#include <string>

#include "platform/base/WriteAll.h"

namespace platform {

// Writes follow the host's policy from now on.
void useHostOutput();
// Makes `fd` non-blocking for the rest of the end.
void stopBlocking(int fd);
// The first output failure's message, or empty.
const std::string& outputFailure();
// Puts back the blocking mode of descriptors that the end made non-blocking.
void restoreOutputModes();

}  // namespace platform
