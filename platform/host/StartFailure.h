// The ends of the program before the machine runs: nothing is hooked and no
// terminal taken yet, so the process simply ends.
#pragma once

#include <string>

namespace platform {

// The start fails: the message on standard error, exit status 1.
[[noreturn]] void fail(const std::string& text);
// The end after --help, --version or --list: only once what they wrote has
// reached standard output.
[[noreturn]] void endAfterOutput();

}  // namespace platform
