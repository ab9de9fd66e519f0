// Random bytes as a capture: read piece by piece by the pcapng reader, and
// replayed whole through the program as a file: no crash, no overflow of
// the time arithmetic (the sanitizers stop at one), no hang.
#include <cstdint>
#include <cstdlib>

#include "platform/line/Pcapng.h"
#include "tests/CaptureReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::pcapng::Reader reader;
    platform::pcapng::Packet packet;
    for (std::size_t at = 0; at < size; at += 7) {
        reader.feed(data + at, std::min<std::size_t>(7, size - at));
        while (reader.next(packet) == platform::pcapng::Reader::Result::Packet)
            if (packet.size > platform::pcapng::kLongestBlock) std::abort();
    }
    test::replayWhole(data, size, true, 2000);
    return 0;
}
