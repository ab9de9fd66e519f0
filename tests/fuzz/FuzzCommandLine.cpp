// Any argument vector (arguments separated by NUL bytes): the parser never
// crashes, and what it accepts stays within the ranges the program expects.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/CommandLine.h"
#include "shell/Einstellungen.h"

// Splits the input into an argument vector behind a fixed program name, parses it against the baud
// table and two framings, and aborts if a rejection lacks a one-line message or an accepted
// setting is out of range.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"infrarot-spion"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    // Pushed even when empty: the bytes 'a', NUL give "a" and "", and empty input still gives one
    // empty argument.
    args.push_back(current);
    std::vector<const char*> argv;
    // The pointers borrow from args, so args must not change from here on.
    for (const std::string& a : args) argv.push_back(a.c_str());
    platform::Options options;
    std::string error;
    const std::string_view framings[] = {"brickos", "lejos"};
    const platform::Offers offers{std::span<const std::int32_t>(BaudTabelle + 1, BaudAnzahl), framings};
    const bool ok = platform::parseCommandLine(static_cast<int>(argv.size()), argv.data(), offers, options, error);
    if (!ok && (error.empty() || error.find('\n') != std::string::npos)) std::abort();
    if (ok) {
        const platform::StartSettings& s = options.start;
        // Zero passes as well as 5 to 8.
        if (s.dataBits && (s.dataBits < 5 || s.dataBits > 8)) std::abort();
        if (s.parity > 4 || (s.stopBits && s.stopBits != 1 && s.stopBits != 2)) std::abort();
        if (s.irq != -1 && (s.irq < 1 || s.irq > 7)) std::abort();
        // Besides -1, the range has one number for each framing offered above.
        if (s.protocol != -1 && (s.protocol < 1 || s.protocol > 2)) std::abort();
        for (const std::string& c : options.com)
            if (c.find('\0') != std::string::npos) std::abort();
    }
    return 0;
}
