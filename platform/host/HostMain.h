// The hosted program's entry: parses the command line, opens the line
// sources, builds the emulated PC, starts the terminal and runs the system's
// main body on it. Every way out goes through the machine's exit chain and
// then restores the terminal and the devices.
#pragma once

#include "platform/host/CommandLine.h"

namespace platform {

// `offers`: the line rates and framings the command line chooses from.
[[noreturn]] void runProgram(int argc, char** argv, void (*mainBody)(), const Offers& offers);

}  // namespace platform
