// Messages about the host's devices that come up while the full screen is
// shown (a device went away, came back, refused a setting). They are kept and
// printed on standard error once the terminal is restored; each distinct text
// is kept once.
#pragma once

#include <string>
#include <vector>

namespace platform {

void notice(const std::string& text);
const std::vector<std::string>& notices();

}  // namespace platform
