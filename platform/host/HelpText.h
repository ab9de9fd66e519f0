// The entries of --help, as its tables (options, sources) give them.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A name as the user types it ("--baud RATE", "file:PATH") and the text
// beside it, its lines apart by '\n'.
struct HelpEntry {
    std::string_view shown, text;
};

// Appends `entry` as --help lays it out: the name two columns in, the text
// from column 19 on (under a name too long for it, from the next line on).
void appendHelpEntry(std::string& out, const HelpEntry& entry);

}  // namespace platform
