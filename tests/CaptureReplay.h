// A capture's bytes replayed whole through the program as a file: source,
// machine and the system's main loop, on the test's virtual clock: what the
// capture fuzz target and its corpus run, under the sanitizers.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/line/FileReplay.h"
#include "shell/Hauptprogramm.h"
#include "tests/Pc.h"

namespace test {

// Gives whether the replay came to its end (the program ended, or it would
// wait for nothing more) within `turns` turns of the main loop.
inline bool replayWhole(const std::uint8_t* data, std::size_t size, bool fast, int turns = 20000) {
    const int fd = memfd_create("capture", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) return false;
    platform::FileReplay replay("/proc/self/fd/" + std::to_string(fd), fast);
    std::string error;
    bool ended = false;
    if (replay.open(error)) {
        Pc pc(false);
        pc.machine.attachPort(0, &replay, &replay);
        pc.machine.endWhenSourcesFinish(true);
        try {
            ended = pc.ending([&] {
                pc.startUp();
                for (int i = 0; i < turns; ++i) Hauptschleifendurchlauf();
            }) >= 0;
        } catch (const std::runtime_error&) {
            ended = true;  // nothing more would come
        }
    }
    ::close(fd);
    return ended;
}

}  // namespace test
