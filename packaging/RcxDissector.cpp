// Writes the RCX dissector for Wireshark: packaging/rcx-dissector.lua with
// the program's own opcode table in place of its "-- @OPCODES@" line and the
// frame's constants in place of its "-- @FRAME@" line, so the dissector
// names and frames every opcode as --protocol does and the facts are kept
// in one place (monitor/RcxOpcodes.cpp, monitor/RcxGrundlagen.h).
// Usage: rcx-dissector TEMPLATE OUTPUT
#include <cstdio>
#include <fstream>
#include <string>

#include "monitor/ProtokollZeilen.h"
#include "monitor/RcxGrundlagen.h"
#include "monitor/RcxOpcodes.h"
#include "monitor/RcxProtokoll.h"
#include "platform/line/Recorder.h"

namespace {
// How the reply's length reads in the dissector: a number, false for no
// reply, or the rule by which it comes from the request's data.
bool replyWords(const OpcodeEintrag& entry, std::string& words) {
    if (entry.Antwort == OhneAntwort) words = "false";
    else if (entry.Antwort >= 0) words = std::to_string(entry.Antwort);
    else if (entry.Resultat == Ergebnis::Bytes) words = "\"count\"";        // Poll memory's count byte
    else if (entry.Resultat == Ergebnis::Protokoll) words = "\"entries\"";  // Upload datalog: 3 bytes an entry
    else words.clear();
    return !words.empty();
}

// The opcode table's entries, one a line; false for a reply length the
// dissector cannot read.
bool writeOpcodes(std::ostream& out) {
    for (int opcode = 0; opcode < 256; ++opcode) {
        const OpcodeEintrag* entry = OpcodeSuchen(static_cast<std::uint8_t>(opcode));
        if (!entry) continue;
        std::string reply;
        if (!replyWords(*entry, reply)) {
            std::fprintf(stderr, "rcx-dissector: the reply length of $%02X follows a rule the dissector lacks\n",
                         opcode);
            return false;
        }
        char key[8];
        std::snprintf(key, sizeof key, "0x%02X", opcode);
        out << "    [" << key << "] = {name = \"" << entry->Name << "\", data = " << Datenlaenge(*entry)
            << ", reply = " << reply << "},\n";
    }
    return true;
}

// The header's bytes, the set-message and remote opcodes, the longest frame
// the protocol view keeps whole; the words of a capture that holds the
// view's lines.
void writeFrame(std::ostream& out) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "local header, header_length, set_message, remote, room = 0x%02X, %d, 0x%02X, 0x%02X, %d\n", RcxKopf,
                  RcxKopfLaenge, RcxSetMessage, RcxFernbedienung, ProtokollPlatz);
    out << line;
    // How a capture recorded with the protocol view on says so.
    out << "local words_mark = \"" << platform::kWordsMark << "\"\n";
}
// The runs of noise that a tool sends on purpose, with their names.
void writeNamedNoise(std::ostream& out) {
    for (const BenanntesRauschen& run : RauschNamen) {
        out << "    {name = \"" << run.Name << "\", bytes = {";
        for (int i = 0; i < run.Anzahl; ++i) out << (i ? ", " : "") << static_cast<int>(run.Bytes[i]);
        out << "}},\n";
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: rcx-dissector TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    std::ofstream out(argv[2]);
    int filled = 0;
    for (std::string line; std::getline(in, line);) {
        if (line == "-- @OPCODES@") {
            if (!writeOpcodes(out)) return 1;
            ++filled;
        } else if (line == "-- @FRAME@") {
            writeFrame(out);
            ++filled;
        } else if (line == "-- @NOISE@") {
            writeNamedNoise(out);
            ++filled;
        } else {
            out << line << '\n';
        }
    }
    if (filled != 3 || !out) {
        std::fprintf(
            stderr,
            "rcx-dissector: %s lacks its \"-- @OPCODES@\", \"-- @FRAME@\" or \"-- @NOISE@\" line, or %s cannot be "
            "written\n",
            argv[1], argv[2]);
        return 1;
    }
    return 0;
}
