// The PC the protocol view runs on inside a dissector: no ports, no
// keyboard, no screen anybody sees; the time is that of the byte being
// framed, as the capture gives it, and every line the view shows goes to
// the dissector.
//
// Principles of operation: the dissector sets the clock before it hands
// the view a byte or an idle turn (`setClock`), and takes the view's lines
// through `setLineSink`. It hands the view its bytes itself, with their
// side of a tapped line, so there is no UART and no port to read. Standard
// output is a teletype that keeps nothing, so a line costs no screen work.
// The ports of the BIOS list are the PC's four, so that the view names the
// port the capture names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Platform.h"

namespace platform::dissector {

// The time of day and the steady clock, from nanoseconds since the epoch.
void setClock(std::int64_t ns);
void setStartSettings(const StartSettings& settings);
void setLineSink(std::function<void(const std::string&)> sink);

}  // namespace platform::dissector
