// The process's signals.
//
// Principles of operation: the handlers only set flags and write a byte into
// a self-pipe, so that a wait in ppoll wakes up; the hosts look at the flags
// at their next look at the host. SIGINT is a Ctrl-Break; SIGTERM and SIGHUP
// end the program cleanly (the exit chain runs, then the process dies of the
// signal). A fatal signal or an uncaught exception runs the exit chain at
// once and the process dies of the signal (an exception with a report).
#pragma once

#include <string>

namespace platform {

void installSignals();
// After the terminal started: ncurses has its SIGWINCH handler by then, and
// ours calls it, then wakes the wait.
void watchResize();

bool takeInterrupt();      // a SIGINT came since the last call
bool takeResize();         // the terminal changed size since the last call
bool signalsPending();     // a flag is set that the next look must see
int terminationSignal();   // SIGTERM or SIGHUP, or 0
int fatalSignal();         // the fatal signal being handled, or 0
const std::string& fatalReport();
int wakeFd();              // to wait on beside the descriptors
void drainWakes();

}  // namespace platform
