// Any byte stream through the RCX framing step, in both framings, and
// through the protocol view (brickOS LNP or leJOS LLC beside the RCX
// packets) with pauses of the line between bytes: the frame
// index never passes its buffer and every line stays within the output
// window (it ends where it began).
#include <cstdint>
#include <cstdlib>

#include "monitor/AnsichtTabelle.h"
#include "monitor/LnpProtokoll.h"
#include "monitor/RcxDekoder.h"
#include "monitor/RcxProtokoll.h"
#include "shell/Einstellungen.h"
#include "tests/Pc.h"
#include "ui/Konsole.h"

namespace {
// A byte 0xA5 followed by another one is a pause of that many ms (the
// fuzzer finds it), anything else a byte on the line.
void protocolView(test::Pc& pc, const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xA5 && i + 1 < size) {
            ProtokollLeerlauf();
            pc.advanceMs(data[++i]);
            ProtokollLeerlauf();
            continue;
        }
        ProtokollSchritt(data[i]);
        ProtokollLeerlauf();
        if (ProtokollIndex > ProtokollPlatz) std::abort();
        if (CursorSpalte() != 1) std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static test::Pc pc;
    if (size == 0) return 0;
    KonsoleStarten();
    Voreinstellungen();
    FensterSetzen(1, 2, 80, 25);
    Einstellungen.NurMit55 = data[0] & 1;
    if (data[0] & 2) {
        AnsichtWaehlen(*Protokollrahmen(data[0] & 4 ? 2 : 1));
        protocolView(pc, data + 1, size - 1);
        return 0;
    }
    for (std::size_t i = 1; i < size; ++i) {
        RahmenSchritt(data[i]);
        if (RahmenIndex > 8) std::abort();
        if (CursorSpalte() != 1) std::abort();  // every line ends where it began
    }
    return 0;
}
