// LIRC's mode2 text: what its mode2 tool prints of an IR receiver's light,
// one duration a line in microseconds: "pulse 417" (light), "space 834"
// (darkness), "timeout 125000" (the receiver heard nothing that long; the
// space after it holds the whole gap, so it adds nothing), and
// from some drivers "frequency 38000" (the carrier). The tool's own lines
// ("Using driver ...") and comments are passed by; columns of bare numbers
// (the raw-config form of mode2 -m) alternate pulse and space.
#pragma once

#include <string>
#include <string_view>

#include "platform/line/Timings.h"

namespace platform::mode2 {

// Whether `start` (a file's first few KB) holds a mode2 pulse or space line.
bool looksLikeText(std::string_view start);
// Reads the whole text; gives false and a message (with its line) for a
// line that is no timing after the timings began.
bool parse(std::string_view text, Timings& timings, std::string& error);

}  // namespace platform::mode2
