// Files that hold infrared light rather than bytes: which kind a file is,
// and its marks and spaces.
//
// A file is known by its start, or else by its name: a Flipper file
// ("Filetype: IR signals file", or a name ending in .ir), a sigrok session
// (a zip archive, or .sr), a mode2 text (a "pulse N" or "space N" line). A
// capture of the carrier's own cycles is demodulated as it is read.
#pragma once

#include <string>
#include <vector>

#include "platform/line/Timings.h"

namespace platform {

enum class LightFile { None, Mode2, Flipper, Sigrok };

// What the regular file at `path` holds (None: bytes, or not readable).
LightFile lightFileOf(const std::string& path);
// How --list and messages name the kind ("a mode2 text of light").
const char* lightFileName(LightFile kind);
// Reads the file (of a sigrok capture, channel `channel`); `left` gets the
// names of a Flipper file's signals that hold no light.
bool readLight(const std::string& path, LightFile kind, int channel, Timings& timings, std::vector<std::string>& left,
               std::string& error);

}  // namespace platform
