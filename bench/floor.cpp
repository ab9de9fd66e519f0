// The least any monitor does to show a serial stream on a screen at 60
// frames a second: sleep to the frame's slot (keys would still wake it),
// read what came, write it as hex rows with one cursor move each. No
// decoding, no emulation, no comparison with what is shown: what it costs is
// the floor of the system calls and terminal writes that such a display
// needs, for the benchmark table beside the monitor and its peers.
//
// With --idle-break it is the floor of a hex view that ends its line after a
// pause, as the monitor's does: every read shown at once, and 310 ms after
// the last byte one more wake, for a cursor move to the next row. At the RCX
// line rate that wake is what such a view costs beyond a plain hex dump.
//
// Usage: bench-floor [--idle-break] DEVICE (stops when killed)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
constexpr std::int64_t kFrame = 1'000'000'000 / 60;
constexpr int kIdleBreakMs = 310;

std::int64_t nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
}  // namespace

int main(int argc, char** argv) {
    const bool idleBreak = argc == 3 && std::strcmp(argv[1], "--idle-break") == 0;
    if (argc != 2 && !idleBreak) {
        std::fprintf(stderr, "usage: bench-floor [--idle-break] DEVICE\n");
        return 2;
    }
    const char* device = argv[argc - 1];
    const int fd = open(device, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::perror(device);
        return 1;
    }
    static std::uint8_t in[4096];
    static char out[4096 * 3 + 4096];
    static constexpr char hex[] = "0123456789ABCDEF";
    int column = 0, row = 0;
    std::int64_t last = 0;
    bool placed = false;  // the cursor stands at the start of the row
    for (;;) {
        pollfd keys{STDIN_FILENO, POLLIN, 0};
        if (idleBreak) {
            // Woken by input, or by the pause that ends the line.
            pollfd both[2] = {{fd, POLLIN, 0}, keys};
            if (poll(both, 2, last ? kIdleBreakMs : -1) == 0) {
                char move[16];
                row = (row + 1) % 24;
                column = 0;
                const int o = std::snprintf(move, sizeof move, "\x1b[%d;1H", row + 1);
                if (write(STDOUT_FILENO, move, o) < 0) return 1;
                placed = true;
                last = 0;
                continue;
            }
        } else if (last && nowNs() - last < 2 * kFrame) {
            // While the stream flows, one wake a frame: sleep to the slot;
            // when it stopped, wait for it.
            const std::int64_t left = last + kFrame - nowNs();
            if (left > 0) {
                const timespec wait{0, static_cast<long>(left)};
                ppoll(&keys, 1, &wait, nullptr);
            }
        } else {
            pollfd both[2] = {{fd, POLLIN, 0}, keys};
            poll(both, 2, -1);
        }
        const ssize_t n = read(fd, in, sizeof in);
        if (n <= 0) {
            last = 0;
            continue;
        }
        int o = 0;
        for (ssize_t i = 0; i < n; ++i) {
            if (column == 0 && !placed) o += std::snprintf(out + o, 16, "\x1b[%d;1H", row + 1);
            placed = false;
            out[o++] = hex[in[i] >> 4];
            out[o++] = hex[in[i] & 15];
            out[o++] = ' ';
            if (++column == 26) {
                column = 0;
                row = (row + 1) % 24;
            }
        }
        if (write(STDOUT_FILENO, out, o) < 0) return 1;
        last = nowNs();
    }
}
