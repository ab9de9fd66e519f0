// Any byte stream through the RCX framing step, in both framings: the frame
// index never passes 8 and every line stays within the output window.
#include <cstdint>
#include <cstdlib>

#include "monitor/RcxDekoder.h"
#include "shell/Einstellungen.h"
#include "tests/Pc.h"
#include "ui/Konsole.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static test::Pc pc;
    if (size == 0) return 0;
    KonsoleStarten();
    Voreinstellungen();
    FensterSetzen(1, 2, 80, 25);
    Einstellungen.NurMit55 = data[0] & 1;
    for (std::size_t i = 1; i < size; ++i) {
        RahmenSchritt(data[i]);
        if (RahmenIndex > 8) std::abort();
        if (CursorSpalte() != 1) std::abort();  // every line ends where it began
    }
    return 0;
}
