// Writes the RCX dissector for Wireshark: packaging/rcx-dissector.lua with
// the program's own opcode table in place of its "-- @OPCODES@" line, so the
// dissector names and frames every opcode as --protocol does and the table
// is kept in one place (monitor/RcxOpcodes.cpp).
// Usage: rcx-dissector TEMPLATE OUTPUT
#include <cstdio>
#include <fstream>
#include <string>

#include "monitor/RcxOpcodes.h"

namespace {
// How the reply's length reads in the dissector: a number, false for no
// reply, or the rule by which it comes from the request's data.
bool replyWords(std::uint8_t opcode, const OpcodeEintrag& entry, std::string& words) {
    if (AntwortLaenge(opcode, nullptr, 0) == KeineAntwort) {
        words = "false";
        return true;
    }
    if (entry.Antwort >= 0) {
        words = std::to_string(entry.Antwort);
        return true;
    }
    const std::uint8_t probe[] = {0, 0, 5, 1};
    const int length = AntwortLaenge(opcode, probe, 4);
    words = length == probe[2] ? "\"count\"" : length == 3 * (probe[2] + 256 * probe[3]) ? "\"entries\"" : "";
    return !words.empty();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: rcx-dissector TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    std::ofstream out(argv[2]);
    bool filled = false;
    for (std::string line; std::getline(in, line);) {
        if (line != "-- @OPCODES@") {
            out << line << '\n';
            continue;
        }
        for (int opcode = 0; opcode < 256; ++opcode) {
            const OpcodeEintrag* entry = OpcodeSuchen(static_cast<std::uint8_t>(opcode));
            if (!entry) continue;
            std::string reply;
            if (!replyWords(static_cast<std::uint8_t>(opcode), *entry, reply)) {
                std::fprintf(stderr, "rcx-dissector: the reply length of $%02X follows a rule the dissector lacks\n",
                             opcode);
                return 1;
            }
            char key[8];
            std::snprintf(key, sizeof key, "0x%02X", opcode);
            out << "    [" << key << "] = {name = \"" << entry->Name << "\", data = " << Datenlaenge(*entry)
                << ", reply = " << reply << "},\n";
        }
        filled = true;
    }
    if (!filled || !out) {
        std::fprintf(stderr, "rcx-dissector: %s has no \"-- @OPCODES@\" line, or %s cannot be written\n", argv[1],
                     argv[2]);
        return 1;
    }
    return 0;
}
