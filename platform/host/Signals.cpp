#include "platform/host/Signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <exception>

#include "platform/pc/Machine.h"

namespace platform {

namespace {
volatile std::sig_atomic_t gInterrupt = 0;   // SIGINT: a Ctrl-Break
volatile std::sig_atomic_t gTerminate = 0;   // SIGTERM or SIGHUP: the signal
volatile std::sig_atomic_t gFatal = 0;       // the fatal signal being handled
volatile std::sig_atomic_t gResized = 0;     // SIGWINCH: the terminal changed size
struct sigaction gCursesResize {};           // ncurses' own SIGWINCH handler
int gWakePipe[2] = {-1, -1};
std::string gFatalReport;

void wake() {
    const char byte = 0;
    [[maybe_unused]] ssize_t n = ::write(gWakePipe[1], &byte, 1);
}

void onInterrupt(int) {
    gInterrupt = 1;
    wake();
}

void onTerminate(int signal) {
    gTerminate = signal;
    wake();
}

void onResize(int signal) {
    gResized = 1;
    if (gCursesResize.sa_handler != SIG_DFL && gCursesResize.sa_handler != SIG_IGN) gCursesResize.sa_handler(signal);
    wake();
}

void onFatal(int signal) {
    gFatal = signal;
    if (Machine* machine = Machine::installed()) machine->endProgram(128 + signal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void onTerminateHandler() {
    gFatalReport = "infrarot-spion: run-time error: ";
    try {
        if (auto e = std::current_exception()) std::rethrow_exception(e);
        gFatalReport += "terminate called";
    } catch (const std::exception& e) {
        gFatalReport += e.what();
    } catch (...) {
        gFatalReport += "unknown exception";
    }
    gFatal = SIGABRT;
    if (Machine* machine = Machine::installed()) machine->endProgram(128 + SIGABRT);
    std::abort();
}

}  // namespace

void installSignals() {
    if (::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) gWakePipe[0] = gWakePipe[1] = -1;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = onTerminate;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    action.sa_handler = onFatal;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::set_terminate(onTerminateHandler);
}

// Runs after the terminal started: ncurses has its SIGWINCH handler by then,
// and ours calls it, then wakes the wait.
void watchResize() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onResize;
    sigaction(SIGWINCH, &action, &gCursesResize);
}

bool takeInterrupt() {
    if (!gInterrupt) return false;
    gInterrupt = 0;
    return true;
}

bool takeResize() {
    if (!gResized) return false;
    gResized = 0;
    return true;
}

bool signalsPending() { return gInterrupt || gTerminate || gResized; }
int terminationSignal() { return gTerminate; }
int fatalSignal() { return gFatal; }
const std::string& fatalReport() { return gFatalReport; }
int wakeFd() { return gWakePipe[0]; }

void drainWakes() {
    char drain[64];
    while (::read(gWakePipe[0], drain, sizeof drain) > 0) {
    }
}

}  // namespace platform
