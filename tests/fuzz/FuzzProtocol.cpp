// Any byte stream through the protocol view, in both framings, with pauses
// of the line between bytes: the frame never runs past its buffer, and every
// line ends where it began (none wraps in the output window).
#include <cstdint>
#include <cstdlib>

#include "monitor/RcxProtokoll.h"
#include "shell/Einstellungen.h"
#include "tests/Pc.h"
#include "ui/Konsole.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static test::Pc pc;
    if (size == 0) return 0;
    KonsoleStarten();
    Voreinstellungen();
    FensterSetzen(1, 2, 80, 25);
    ProtokollAnsicht = true;
    Einstellungen.NurMit55 = data[0] & 1;
    for (std::size_t i = 1; i < size; ++i) {
        // A byte 0xA5 followed by another one is a pause of that many ms
        // (the fuzzer finds it), anything else a byte on the line.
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
    return 0;
}
