// What the host says about the lines beside the PC's screen: the terminal's
// window title and, on a terminal larger than 80 x 25, a status line under
// the screen.
#pragma once

#include <array>
#include <string>

#include "platform/pc/Frame.h"

namespace platform {

// "COM1 /dev/ttyUSB0 2400 8O1, COM2 sim 2400 8O1 gone": each attached port's
// source and line settings, whether its device has gone, and whether its
// replay has ended.
std::string portFacts(const std::array<std::string, 4>& sources, const std::array<PortFacts, 4>& ports);
// "replay ended: 648 bytes": what the facts say of a replay at its end.
std::string replayEnded(const PortFacts& port);
// The window title: the program and the facts.
std::string windowTitle(const std::string& facts);
// The status line: the facts, the bytes received and the newest notice.
std::string statusLine(const std::string& facts, const std::array<PortFacts, 4>& ports);

}  // namespace platform
