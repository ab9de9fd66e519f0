// The command line of the hosted program.
#pragma once

#include <array>
#include <string>

namespace platform {

struct Options {
    std::array<std::string, 4> com;  // the source of COM1..COM4, empty when not given
    bool mono = false;
    bool help = false;
    bool version = false;
};

// Fills `options`; on a bad argument gives false and a one-line message.
bool parseCommandLine(int argc, const char* const* argv, Options& options, std::string& error);
std::string usageText();
std::string versionText();

}  // namespace platform
