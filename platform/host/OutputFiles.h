// The files the program writes besides its screen: the log of --log and the
// records of --record, opened at the start. A file that cannot be opened
// fails the start with a message naming it.
#pragma once

#include <string>

#include "platform/base/Clock.h"
#include "platform/line/Recorder.h"

namespace platform {

// A file for --log or --record (`what`: how a message names it), opened for
// appending. Opened without blocking: a FIFO that nobody reads would hold up
// the start in open(), before the screen, without a word. Such a FIFO is
// refused, so that nothing written to it is held back or lost: its reader is
// started first. A FIFO's reader that stalls later never holds the program
// up: such outputs go through a bounded queue (OutputQueue.h).
int openOutput(const std::string& path, const char* what);
// The recorder of --record FILE: a capture, the raw bytes for a name that
// ends in .bin, the light for one that ends in .ir. Ports that name the same
// capture share its recorder. `words`: the protocol view is on (--protocol),
// and its lines go into a capture.
Recorder& recorderFor(const std::string& path, WallClock& clock, bool words);
// The records' last words, as the program ends.
void finishRecords();

}  // namespace platform
