// Messages about the host's devices (a device went away, came back, refused a
// setting). While the full screen is shown they are kept and printed on
// standard error once the terminal is restored, each distinct text once; in
// plain mode they go to standard error at once, with the time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

void notice(const std::string& text);
void noticesAtOnce(bool on);
// The newest notice with the local time it came at ("12:00:01 text"), or empty.
const std::string& lastNotice();
// The kept notices, on standard error.
void printNotices();
// Text from outside (a path, an argument) as it may go into a message: control
// characters and bytes that are no UTF-8 become \xNN, so a message stays one
// line and cannot steer the terminal.
std::string printable(std::string_view text);

}  // namespace platform
