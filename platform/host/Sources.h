// The line sources the command line names, one table row per kind.
//
// Principles of operation: a source's name says its kind: "sim", or what it
// begins with ("file:", "tcp:", "rfc2217://"), and anything else is a device
// path. Each kind's row says how --help and --list describe it, when a name
// of it is well formed (checked as the command line is read) and how it is
// opened (after the command line is read; a failure names the source and
// the fix).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/CommandLine.h"
#include "platform/host/HelpText.h"
#include "platform/line/LineSource.h"

namespace platform {

// What opening a source is told beside its name.
struct SourceRequest {
    const std::string& named;
    double keepAlive;         // seconds between a serial tower's keep-alive bytes; 0: off
    const std::string& port;  // the COM port it is for ("COM1")
    bool wait;                // a device or server not there yet is waited for
};

struct SourceScheme {
    std::string_view prefix;        // what its names begin with; empty: a device path
    bool whole;                     // the prefix is the whole name ("sim")
    std::string_view named;         // how a message names the kind ("file:PATH")
    std::array<HelpEntry, 2> help;  // what --help says (a second entry may be empty)
    std::string_view kind;          // what --list says; empty: describe() says it
    bool announced;                 // plain mode says that it opened
    // Whether a name of this kind is well formed; else a message.
    bool (*valid)(const SourceScheme& scheme, std::string_view named, std::string& error);
    // Opens the source; on failure gives null and a message.
    std::unique_ptr<HostedSource> (*open)(const SourceScheme& scheme, const SourceRequest& request, std::string& error);
    // What --list says of a name of this kind where `kind` is empty: what
    // the device or the file is, and whether this user may open it.
    std::string (*describe)(const SourceScheme& scheme, const std::string& named) = nullptr;
};

// The row of the kind `named` is of.
const SourceScheme& schemeOf(std::string_view named);
// Whether `named` names a source at all; else a message.
bool validSource(std::string_view named, std::string& error);
// The sources' part of --help: each kind's entries.
std::string sourcesHelp();
// Opens SOURCE for COM port `port`; see SourceScheme::open.
std::unique_ptr<HostedSource> openSource(const SourceRequest& request, std::string& error);
// The source `line` of COM port `port` behind a tap for a PC tool at `path`
// (--tap); on failure null and a message.
std::unique_ptr<HostedSource> openTap(std::unique_ptr<HostedSource> line, const std::string& path,
                                      const std::string& port, std::string& error);
// Prints each COM port's source and what it is, one a line.
void listPorts(const std::array<std::string, 4>& com, bool detected);
// Whether an output would write into a file that a COM port replays (the
// same file, also through a symbolic or a hard link): a --record or --log
// file, or with --plain standard output. Gives the one-line refusal.
bool writesIntoReplay(const Options& options, std::string& error);

}  // namespace platform
