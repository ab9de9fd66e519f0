// Code page 437, the character set of the text screen.
#pragma once

#include <cstdint>

namespace platform {

extern const char32_t kCp437ToUnicode[256];
// The CP437 code of a Unicode character; '?' for one the screen cannot show.
std::uint8_t cp437FromUnicode(char32_t code);

}  // namespace platform
