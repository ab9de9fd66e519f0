// The training run of a profile-guided build: runs the instrumented program
// in each of its views on a pseudo-terminal of 80 x 25, its serial line on a
// second one, and feeds the line RCX set-message packets as bricks send them
// at 2400 bit/s (a packet, then 50 ms of quiet; after every fifth a pause
// that ends the hex view's line); each run ends as a user ends it (Alt-X), or with SIGTERM in plain mode, so
// that the program writes its counts. The counts tell the compiler where a
// wake-up's work goes.
//
// Usage: profile-training PROGRAM COUNTS
// (COUNTS: the folder the program writes its counts to)
// A run that goes wrong is reported and the others go on: a build without
// the counts of a view is merely less optimised there.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A set-message packet with `value`, framed as a brick frames it.
std::vector<unsigned char> packet(unsigned char value) {
    const unsigned char sum = static_cast<unsigned char>(0xF7 + value);
    return {
        0x55, 0xFF, 0x00, 0xF7, 0x08, value, static_cast<unsigned char>(~value), sum, static_cast<unsigned char>(~sum)};
}

// Reads whatever the program wrote to its terminal, so that it never blocks.
void drain(int fd) {
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

// Waits up to `limit` for the child to end, reading its terminal meanwhile.
bool ended(pid_t child, int terminal, milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        if (terminal >= 0) drain(terminal);
        if (waitpid(child, nullptr, WNOHANG) == child) return true;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
}

// Writes `count` packets to the line, each at the line's pace, with a pause
// after every fifth.
void feed(int line, int terminal, int count) {
    for (int i = 0; i < count; ++i) {
        const std::vector<unsigned char> bytes =
            packet(static_cast<unsigned char>(i % 2 ? 0x08 | (i & 7) : 0x80 | (i & 0x7F)));
        if (write(line, bytes.data(), bytes.size()) < 0) return;
        const auto until = Clock::now() + milliseconds(i % 5 == 4 ? 400 : 91);
        while (Clock::now() < until) {
            if (terminal >= 0) drain(terminal);
            std::this_thread::sleep_for(milliseconds(2));
        }
    }
}

bool run(const char* program, const std::vector<std::string>& options, bool plain) {
    const int line = posix_openpt(O_RDWR | O_NOCTTY);
    if (line < 0 || grantpt(line) != 0 || unlockpt(line) != 0) return false;
    termios raw{};
    tcgetattr(line, &raw);
    cfmakeraw(&raw);
    tcsetattr(line, TCSANOW, &raw);
    const std::string device = ptsname(line);
    std::vector<std::string> words{program};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {"--com1", device});
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int terminal = -1;
    winsize size{25, 80, 0, 0};
    const pid_t child = plain ? fork() : forkpty(&terminal, nullptr, nullptr, &size);
    if (child < 0) return false;
    if (child == 0) {
        if (plain) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
        }
        setenv("TERM", "xterm", 1);
        setenv("LANG", "C.UTF-8", 1);
        execv(program, argv.data());
        _exit(127);
    }
    if (terminal >= 0) fcntl(terminal, F_SETFL, O_NONBLOCK);
    std::this_thread::sleep_for(milliseconds(300));  // the start and the line's set-up
    feed(line, terminal, 30);
    if (plain) kill(child, SIGTERM);
    else if (write(terminal, "\x1bx", 2) != 2) kill(child, SIGTERM);
    const bool clean = ended(child, terminal, milliseconds(5000));
    if (!clean) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    if (terminal >= 0) close(terminal);
    close(line);
    return clean;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: profile-training PROGRAM COUNTS\n");
        return 2;
    }
    struct Run {
        std::vector<std::string> options;
        bool plain;
    };
    const Run runs[] = {
        {{"--hex"}, false}, {{}, false}, {{"--protocol"}, false}, {{"--plain"}, true}, {{"--plain", "--hex"}, true}};
    for (const Run& r : runs)
        if (!run(argv[1], r.options, r.plain)) {
            std::string name;
            for (const std::string& option : r.options) name += " " + option;
            std::fprintf(stderr, "profile-training: the run with%s did not end cleanly; its counts are missing\n",
                         name.empty() ? " the default view" : name.c_str());
        }
    std::error_code error;
    if (std::filesystem::is_empty(argv[2], error) || error)
        std::fprintf(stderr, "profile-training: no counts in %s: the program is optimised without them\n", argv[2]);
    return 0;
}
