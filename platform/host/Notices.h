// Messages about the host's devices that come up while the full screen is
// shown (a device went away, came back, refused a setting). They are kept and
// printed on standard error once the terminal is restored; each distinct text
// is kept once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

void notice(const std::string& text);
// Text from outside (a path, an argument) as it may go into a message: control
// characters and bytes that are no UTF-8 become \xNN, so a message stays one
// line and cannot steer the terminal.
std::string printable(std::string_view text);
const std::vector<std::string>& notices();

}  // namespace platform
