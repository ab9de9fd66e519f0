// The hosted program's entry: parses the command line, opens the line
// sources, builds the emulated PC, starts the terminal and runs the system's
// main body on it. Every way out goes through the machine's exit chain and
// then restores the terminal and the devices.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// `rates`: the line rates the program offers, for checking --baud.
[[noreturn]] void runProgram(int argc, char** argv, void (*mainBody)(), std::span<const std::int32_t> rates);

}  // namespace platform
