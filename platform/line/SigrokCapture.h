// A logic analyser's capture as sigrok saves it (a .sr session file, as
// PulseView and sigrok-cli write it), read with Debian's libsigrok.
//
// Principles of operation: one logic channel is followed, numbered as
// sigrok numbers them (D0 = 0); the line idles high and a mark is low, as
// an IR receiver module gives it. Each change of its level ends a duration,
// counted at the capture's sample rate.
#pragma once

#include <string>
#include <string_view>

#include "platform/line/Timings.h"

namespace platform::sigrok {

// Whether `start` (a file's first bytes) may be a session file (a zip
// archive).
bool looksLikeFile(std::string_view start);
// Reads channel `channel` of the capture at `path`; a file that is none, or
// a channel it does not have, gives false and a message.
bool read(const std::string& path, int channel, Timings& timings, std::string& error);

}  // namespace platform::sigrok
