// The process's signals.
//
// Principles of operation: the handlers only record what came and write a
// byte into a self-pipe, so that a wait in ppoll wakes up; the main flow looks
// at the records at its next look at the host and does the work there, never
// inside a handler (which may have landed inside malloc, stdio or ncurses).
// SIGINT is a Ctrl-Break. Every signal whose default action ends the process
// ends the program cleanly: the exit chain runs, the terminal and the devices
// are put back, then the process dies of the signal. SIGTSTP suspends: the
// terminal and the devices are put back, the process stops, and on SIGCONT
// they are set up again and the screen is drawn anew. A fatal signal (SEGV,
// BUS, FPE, ILL, ABRT, TRAP, SYS) cannot wait for the main flow: its handler puts the
// terminal and the devices back with async-signal-safe calls alone (the
// emergency restorers) and re-raises. An uncaught exception runs the exit
// chain at once and the process dies of SIGABRT with a report.
#pragma once

#include <string>

namespace platform {

void installSignals();
// After the terminal started: ncurses has its SIGWINCH handler by then, and
// ours calls it, then wakes the wait.
void watchResize();

bool takeInterrupt();     // a SIGINT came since the last call
bool takeResize();        // the terminal changed size, or the process was continued
bool takeSuspend();       // a SIGTSTP came since the last call
bool takeContinued();     // the process was stopped and goes on (a SIGCONT came)
bool signalsPending();    // a record is set that the next look must see
int terminationSignal();  // the terminating signal to end with, or 0
// A terminating signal or a Ctrl-Break came: the program is about to end, and
// nothing may hang its end on a reader that has gone.
bool endComing();
// The main flow ends the program as if `signal` had come (SIGPIPE for a
// closed pipe, SIGHUP for a terminal that went away).
void endBySignal(int signal);
int fatalSignal();  // the fatal signal being handled, or 0
const std::string& fatalReport();
int wakeFd();  // to wait on beside the descriptors
void drainWakes();

// Restorers that a fatal signal's handler runs: async-signal-safe calls only.
using EmergencyRestore = void (*)();
void onEmergency(EmergencyRestore restore);

}  // namespace platform
