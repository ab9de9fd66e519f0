// The line sources the command line names: opening each (a device, the
// simulated bricks, a replay, a remote port) and the --list report.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/line/LineSource.h"

namespace platform {

// Opens SOURCE for COM port `port` ("COM1"); on failure gives a one-line
// message naming it and the fix. With `wait`, a device or server that is not
// there yet is waited for.
std::unique_ptr<HostedSource> openSource(const std::string& named, double keepAlive, const std::string& port,
                                         bool wait, std::string& error);
// Prints each COM port's source and what it is, one a line.
void listPorts(const std::array<std::string, 4>& com, bool detected);

}  // namespace platform
