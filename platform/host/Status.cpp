/*
 * Builds the title and status texts from the ports' facts: portFacts makes the shared part, which
 * windowTitle and statusLine take as a finished string.
 */
#include "platform/host/Status.h"

#include "platform/host/Notices.h"

namespace platform {

std::string portFacts(const std::array<std::string, 4>& sources, const std::array<PortFacts, 4>& ports) {
    std::string facts;
    // Both arrays share the index, and slot 0 is COM1. Unattached ports are skipped, so the comma
    // depends on the text so far, not on i.
    for (int i = 0; i < 4; ++i) {
        const PortFacts& port = ports[i];
        if (!port.attached) continue;
        if (!facts.empty()) facts += ", ";
        facts += "COM" + std::to_string(i + 1) + " " + printable(sources[i]);
        if (port.programmed) facts += " " + port.line.text();
        if (!port.present) facts += " gone";
        if (port.ended) facts += " (" + replayEnded(port) + ")";
    }
    return facts.empty() ? "no port" : facts;
}

std::string replayEnded(const PortFacts& port) { return "replay ended: " + std::to_string(port.bytes) + " bytes"; }

std::string windowTitle(const std::string& facts) { return "Infrarot-Spion: " + facts; }

std::string statusLine(const std::string& facts, const std::array<PortFacts, 4>& ports) {
    std::uint64_t bytes = 0;
    // Sums all four ports, attached or not.
    for (const PortFacts& port : ports) bytes += port.bytes;
    std::string line = facts + " | " + std::to_string(bytes) + " bytes";
    if (!lastNotice().empty()) line += " | " + lastNotice();
    return line;
}

}  // namespace platform
