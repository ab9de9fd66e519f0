// Any capture of light, as a mode2 text or a Flipper file: the readers never
// crash, and what the UART receiver reads of it at any rate and format
// comes in time order and ends.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line/FlipperIr.h"
#include "platform/line/Mode2Text.h"
#include "platform/line/TimingReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const std::uint32_t rates[] = {300, 1200, 2400, 4800, 9600, 115200};
    const platform::LineSettings line{rates[data[0] % 6], 5 + (data[0] >> 3) % 4,
                                      static_cast<platform::Parity>((data[0] >> 5) % 5), 1 + (data[1] & 1)};
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    platform::Timings timings;
    std::vector<std::string> left;
    std::string error;
    const bool flipper = platform::flipper::looksLikeFile(text);
    const bool good =
        flipper ? platform::flipper::parse(text, timings, left, error) : platform::mode2::parse(text, timings, error);
    if (!good && error.empty()) std::abort();
    if (!good) return 0;
    platform::demodulate(timings);
    platform::TimingReplay replay("fuzz", timings, false);
    replay.setLine(line);
    replay.service(0);
    std::int64_t last = 0;
    for (int n = 0; n < 100000; ++n) {
        const platform::RxByte* byte = replay.peek();
        if (!byte) return 0;
        if (byte->time < last) std::abort();
        last = byte->time;
        replay.pop();
    }
    return 0;
}
