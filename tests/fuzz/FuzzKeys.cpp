// Any sequence of terminal keys: the BIOS codes are bytes, an extended key is
// always a 0 followed by a scan code, and Ctrl-C gives a break and no bytes.
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "platform/host/KeyMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        const platform::TerminalKey key{(data[i] & 1) != 0, data[i + 1] | data[i + 2] << 8 | (data[i + 3] & 0x1F) << 16,
                                        (data[i] & 2) != 0};
        std::deque<std::uint8_t> out;
        const platform::KeyEffect effect = platform::biosKeys(key, out);
        if (effect != platform::KeyEffect::Bytes && !out.empty()) std::abort();
        if (effect == platform::KeyEffect::Bytes && (out.empty() || out.size() > 2)) std::abort();
        if (out.size() == 2 && (out[0] != 0 || out[1] == 0)) std::abort();
        if (out.size() == 1 && out[0] == 0) std::abort();
    }
    return 0;
}
