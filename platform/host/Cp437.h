// Code page 437, the character set of the text screen.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace platform {

extern const char32_t kCp437ToUnicode[256];
// The way back, cp437FromUnicode, is the machine's own: see Platform.h.

}  // namespace platform
