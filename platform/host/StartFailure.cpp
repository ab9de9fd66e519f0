/*
 * Ends the process with status 1 and a message, or with status 0 once standard output is flushed.
 */
#include "platform/host/StartFailure.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

void fail(const std::string& text) {
    std::fprintf(stderr, "infrarot-spion: %s\n", text.c_str());
    std::exit(1);
}

void endAfterOutput() {
    // ferror also catches an earlier write that failed before this flush.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail(std::string("cannot write to standard output: ") + std::strerror(errno));
    std::exit(0);
}

}  // namespace platform
