#include "platform/host/Signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <exception>

#include "platform/pc/Machine.h"

namespace platform {

namespace {
volatile std::sig_atomic_t gInterrupt = 0;  // SIGINT: a Ctrl-Break
volatile std::sig_atomic_t gBroken = 0;     // a Ctrl-Break came: the program will end
volatile std::sig_atomic_t gTerminate = 0;  // a terminating signal: the signal
volatile std::sig_atomic_t gSuspend = 0;    // SIGTSTP
volatile std::sig_atomic_t gFatal = 0;      // the fatal signal being handled
volatile std::sig_atomic_t gResized = 0;    // SIGWINCH or SIGCONT: draw anew
volatile std::sig_atomic_t gContinued = 0;  // SIGCONT: the process was stopped
struct sigaction gCursesResize {};          // ncurses' own SIGWINCH handler
int gWakePipe[2] = {-1, -1};
std::string gFatalReport;
std::array<EmergencyRestore, 4> gRestorers{};

// Every signal whose default action ends the process, apart from the fatal
// ones below, SIGINT (a Ctrl-Break), SIGPIPE (a closed pipe is seen as EPIPE
// where it is written) and SIGKILL.
constexpr int kTerminating[] = {SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,  SIGPWR,
                                SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGSTKFLT};
// The ones that dump core: a fault of the program itself (also SIGTRAP, a
// breakpoint without a debugger, and SIGSYS, a system call a filter forbids),
// or a signal whose sender wants the core.
constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

void wake() {
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] ssize_t n = ::write(gWakePipe[1], &byte, 1);
    errno = saved;
}

void onInterrupt(int) {
    gInterrupt = 1;
    gBroken = 1;
    wake();
}

void onTerminate(int signal) {
    if (!gTerminate) gTerminate = signal;
    wake();
}

void onSuspend(int) {
    gSuspend = 1;
    wake();
}

void onResize(int signal) {
    gResized = 1;
    if (signal == SIGWINCH && gCursesResize.sa_handler != SIG_DFL && gCursesResize.sa_handler != SIG_IGN)
        gCursesResize.sa_handler(signal);
    wake();
}

void onContinue(int signal) {
    gContinued = 1;
    onResize(signal);
}

void onFatal(int signal) {
    gFatal = signal;
    for (EmergencyRestore restore : gRestorers)
        if (restore) restore();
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

void handle(int signal, void (*handler)(int), int flags = 0) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = handler;
    // No SA_RESTART: a write blocked on a full pipe or terminal returns, so
    // the main flow sees the signal.
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}
}  // namespace

void installSignals() {
    if (::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) gWakePipe[0] = gWakePipe[1] = -1;
    handle(SIGINT, onInterrupt);
    for (int signal : kTerminating) handle(signal, onTerminate);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) handle(signal, onTerminate);
    handle(SIGTSTP, onSuspend);
    handle(SIGCONT, onContinue);
    for (int signal : kFatal) handle(signal, onFatal, SA_RESETHAND | SA_NODEFER);
    std::signal(SIGPIPE, SIG_IGN);
    std::set_terminate(onTerminateHandler);
}

void watchResize() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onResize;
    sigaction(SIGWINCH, &action, &gCursesResize);
}

void onEmergency(EmergencyRestore restore) {
    for (EmergencyRestore& slot : gRestorers)
        if (!slot) {
            slot = restore;
            return;
        }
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

bool takeContinued() {
    if (!gContinued) return false;
    gContinued = 0;
    return true;
}

bool takeSuspend() {
    if (!gSuspend) return false;
    gSuspend = 0;
    return true;
}

void endBySignal(int signal) {
    if (!gTerminate) gTerminate = signal;
}

bool signalsPending() { return gInterrupt || gTerminate || gResized || gSuspend; }
int terminationSignal() { return gTerminate; }
bool endComing() { return gTerminate || gBroken; }
int fatalSignal() { return gFatal; }
const std::string& fatalReport() { return gFatalReport; }
int wakeFd() { return gWakePipe[0]; }

void drainWakes() {
    char drain[64];
    while (::read(gWakePipe[0], drain, sizeof drain) > 0) {
    }
}

}  // namespace platform
