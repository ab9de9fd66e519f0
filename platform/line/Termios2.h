// The host serial port's line settings, through the kernel's termios2
// interface, so that any rate (also non-standard ones such as 23040 or 1440)
// can be set with BOTHER. This is the only file that includes the kernel's
// terminal headers: they clash with glibc's <termios.h>.
#pragma once

#include <cstddef>

#include "platform/line/LineSource.h"

namespace platform {

// A copy of struct termios2, in our own type.
struct TtyState {
    unsigned iflag = 0, oflag = 0, cflag = 0, lflag = 0;
    unsigned char line = 0;
    unsigned char cc[19] = {};
    unsigned ispeed = 0, ospeed = 0;
};

// The bits tests and callers need to read a TtyState.
struct TtyBits {
    unsigned csize, cs5, cs6, cs7, cs8, cstopb, parenb, parodd, cmspar, cbaud, bother, clocal, cread;
    unsigned inpck, parmrk, istrip, ignpar;
    unsigned extproc;      // local mode: a pseudo-terminal's master hears of setting changes
    unsigned packetIoctl;  // a packet-mode status: the slave's settings changed
};
const TtyBits& ttyBits();

// The raw-mode state that gives the device `line`, starting from `base`.
TtyState ttyRequest(const TtyState& base, const LineSettings& line);

// `base` in raw mode with its line format as it is: no translation, no
// echo, no signals, no parity marks; a read takes what there is.
TtyState ttyRaw(const TtyState& base);

bool ttyGet(int fd, TtyState& state);
bool ttySet(int fd, const TtyState& state);
void ttySetModemLines(int fd, bool dtr, bool rts);
// Drops what the kernel holds, unread (bytes that came in other settings);
// gives how many bytes that was.
std::size_t ttyFlushInput(int fd);
bool ttyIsTerminal(int fd);
// Exclusive use: further opens fail with EBUSY (except root's).
void ttyExclusive(int fd, bool on);
// Bytes written that the device has not sent yet.
std::size_t ttyOutputQueued(int fd);
// Packet mode on a pseudo-terminal's master: each read begins with a status
// byte (0: data follows).
bool ttyPacketMode(int fd);

// The line settings a pseudo-terminal's slave holds as far as its driver
// keeps them: the rate, PARODD, CMSPAR and CSTOPB; it clears PARENB and
// forces CS8, so odd parity reads as PARODD alone and even parity as none.
LineSettings ttyPtyLine(const TtyState& state);

}  // namespace platform
