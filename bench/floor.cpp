// The least any monitor does to show a serial stream on a screen at 60
// frames a second: sleep to the frame's slot (keys would still wake it),
// read what came, write it as hex rows with one cursor move each. No
// decoding, no emulation, no comparison with what is shown: what it costs is
// the floor of the system calls and terminal writes that such a display
// needs, for the benchmark table beside the monitor and its peers.
//
// Usage: bench-floor DEVICE (stops when killed)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {
constexpr std::int64_t kFrame = 1'000'000'000 / 60;

std::int64_t nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench-floor DEVICE\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    static std::uint8_t in[4096];
    static char out[4096 * 3 + 4096];
    static constexpr char hex[] = "0123456789ABCDEF";
    int column = 0, row = 0;
    std::int64_t last = 0;
    for (;;) {
        // While the stream flows, one wake a frame: sleep to the slot; when
        // it stopped, wait for it.
        pollfd keys{STDIN_FILENO, POLLIN, 0};
        if (last && nowNs() - last < 2 * kFrame) {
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
            if (column == 0) o += std::snprintf(out + o, 16, "\x1b[%d;1H", row + 1);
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
