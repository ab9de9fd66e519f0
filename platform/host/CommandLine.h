// The command line of the hosted program.
//
// Principles of operation: one table row per option (its name, what value it
// takes, what --help says of it, what it does) gives both the parser and
// --help; the sources' table (Sources.h) gives their part of --help and
// checks each --comN SOURCE. Options are read in order, each at most once
// where twice would be ambiguous; after all are read, those that need a
// mode (--timestamps, --color) are checked against it. The man page and the
// bash completion are held against --help by tests/DocsTest.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace platform {

enum class ColourChoice { Auto, Always, Never };
// What leads each line: nothing, the time of day, or the time since the line
// before.
enum class Timestamps { Off, Clock, Delta };

struct Options {
    std::array<std::string, 4> com;  // the source of COM1..COM4, empty when not given
    bool mono = false;
    bool plain = false;
    ColourChoice colour = ColourChoice::Auto;
    Timestamps timestamps = Timestamps::Off;
    bool wait = false;                  // --wait: a source that is not there at the start is waited for
    double keepAlive = 0;               // seconds between keep-alive bytes to a serial tower; 0: off
    std::string log;                    // --log FILE: the monitor's lines also go there
    std::array<std::string, 4> record;  // --record [COMn=]FILE: each port's raw bytes
    std::string tap;                    // --tap PATH: COM1's line offered to a PC tool there
    bool list = false;                  // --list: the host's ports, then end
    bool help = false;
    bool version = false;
    StartSettings start;  // --hex, --strict, --baud, --format, --irq, --port
};

// What the program offers for the command line to choose from, in the
// order of the program's own tables: its line rates (--baud) and the names
// of its protocol view's framings (--protocol=NAME; the first is the one
// --protocol alone gives, StartSettings::protocol counts them from 1).
struct Offers {
    std::span<const std::int32_t> rates;
    std::span<const std::string_view> framings;
};

// Fills `options`; on a bad argument gives false and a one-line message.
bool parseCommandLine(int argc, const char* const* argv, const Offers& offers, Options& options, std::string& error);
std::string usageText();
std::string versionText();

// The words an option takes as its value when they are a fixed list
// ("--color": auto, always, never), as the option table names them: what
// --help, the man page and the completion must all offer.
struct OptionValues {
    std::string option;
    std::vector<std::string> values;
};
std::vector<OptionValues> optionValues();

}  // namespace platform
