/*
 * Reads and writes a terminal's settings with termios2 ioctls, and translates between them,
 * TtyState and LineSettings. A caller gets a state, derives a new one from it with the raw or
 * request function, and sets that; those two functions touch no descriptor. The remaining calls
 * handle modem lines, queues, exclusive use and packet mode, and most turn a failed ioctl into
 * false or zero.
 */
#include "platform/line/Termios2.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cstring>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace platform {

namespace {
constexpr unsigned kModemDtr = 0x002, kModemRts = 0x004;  // TIOCM_DTR, TIOCM_RTS

// The size check here also covers the copy in toKernel: a platform with another c_cc length fails
// to compile.
TtyState fromKernel(const termios2& t) {
    TtyState s;
    s.iflag = t.c_iflag;
    s.oflag = t.c_oflag;
    s.cflag = t.c_cflag;
    s.lflag = t.c_lflag;
    s.line = t.c_line;
    static_assert(sizeof s.cc == sizeof t.c_cc);
    std::memcpy(s.cc, t.c_cc, sizeof s.cc);
    s.ispeed = t.c_ispeed;
    s.ospeed = t.c_ospeed;
    return s;
}

termios2 toKernel(const TtyState& s) {
    termios2 t{};
    t.c_iflag = s.iflag;
    t.c_oflag = s.oflag;
    t.c_cflag = s.cflag;
    t.c_lflag = s.lflag;
    t.c_line = s.line;
    std::memcpy(t.c_cc, s.cc, sizeof t.c_cc);
    t.c_ispeed = s.ispeed;
    t.c_ospeed = s.ospeed;
    return t;
}
}  // namespace

// The initializers follow the field order of TtyBits; all are unsigned, so a swapped pair would
// still compile.
const TtyBits& ttyBits() {
    static const TtyBits bits{CSIZE,  CS5,    CS6,   CS7,   CS8,    CSTOPB, PARENB, PARODD,  CMSPAR,       CBAUD,
                              BOTHER, CLOCAL, CREAD, INPCK, PARMRK, ISTRIP, IGNPAR, EXTPROC, TIOCPKT_IOCTL};
    return bits;
}

TtyState ttyRaw(const TtyState& base) {
    TtyState s = base;
    s.iflag = s.oflag = s.lflag = 0;
    // VMIN 1: with O_NONBLOCK an empty read then fails with EAGAIN, and a
    // read of 0 means the line hung up (VMIN 0 would return 0 for "nothing").
    s.cc[VMIN] = 1;
    s.cc[VTIME] = 0;
    return s;
}

TtyState ttyRequest(const TtyState& base, const LineSettings& line) {
    // Raw input, parity and framing errors marked in the byte stream
    // (FF 00 x) so each byte keeps its error.
    TtyState s = ttyRaw(base);
    // With PARMRK set and ISTRIP clear, a genuine 0xFF arrives as FF FF, which keeps it apart from
    // an error mark.
    s.iflag = INPCK | PARMRK;
    static constexpr unsigned sizes[4] = {CS5, CS6, CS7, CS8};
    // Both rate fields are cleared, output and input, and so is CRTSCTS, so that CTS cannot hold
    // back output.
    unsigned c = s.cflag & ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CBAUD | (CBAUD << IBSHIFT) | CRTSCTS);
    // 8 data bits give index 3, CS8; the mask only keeps the index inside the table, so dataBits
    // must be 5 to 8.
    c |= CLOCAL | CREAD | sizes[(line.dataBits - 5) & 3];
    if (line.stopBits == 2) c |= CSTOPB;
    switch (line.parity) {
        case Parity::None: break;
        case Parity::Even: c |= PARENB; break;
        case Parity::Odd: c |= PARENB | PARODD; break;
        case Parity::Mark: c |= PARENB | CMSPAR | PARODD; break;
        case Parity::Space: c |= PARENB | CMSPAR; break;
    }
    // BOTHER in both rate fields makes the kernel take the plain numbers in ospeed and ispeed.
    c |= BOTHER | (BOTHER << IBSHIFT);
    s.cflag = c;
    s.ispeed = s.ospeed = line.baud;
    return s;
}

bool ttyGet(int fd, TtyState& state) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    state = fromKernel(t);
    return true;
}

// Takes effect at once, without waiting for queued output. A driver may adjust what it is given,
// so read the state back to learn what holds.
bool ttySet(int fd, const TtyState& state) {
    const termios2 t = toKernel(state);
    return ioctl(fd, TCSETS2, &t) == 0;
}

void ttySetModemLines(int fd, bool dtr, bool rts) {
    // A pseudo-terminal has no modem lines; the calls fail there, harmlessly.
    unsigned on = (dtr ? kModemDtr : 0) | (rts ? kModemRts : 0);
    // Each line lands in exactly one mask: DTR on with RTS off gives on = 2, off = 4. Other modem
    // bits stay as they are.
    unsigned off = (kModemDtr | kModemRts) & ~on;
    if (on) ioctl(fd, TIOCMBIS, &on);
    if (off) ioctl(fd, TIOCMBIC, &off);
}

std::size_t ttyFlushInput(int fd) {
    int waiting = 0;
    // Counted before the flush, since afterwards nothing is left to count; bytes arriving between
    // the two calls are dropped uncounted.
    if (ioctl(fd, FIONREAD, &waiting) != 0) waiting = 0;
    ioctl(fd, TCFLSH, TCIFLUSH);
    return static_cast<std::size_t>(waiting);
}

bool ttyIsTerminal(int fd) {
    termios2 t{};
    return ioctl(fd, TCGETS2, &t) == 0;
}

void ttyExclusive(int fd, bool on) { ioctl(fd, on ? TIOCEXCL : TIOCNXCL); }

std::size_t ttyOutputQueued(int fd) {
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0) return 0;
    return static_cast<std::size_t>(queued);
}

bool ttyPacketMode(int fd) {
    int on = 1;
    return ioctl(fd, TIOCPKT, &on) == 0;
}

LineSettings ttyPtyLine(const TtyState& state) {
    LineSettings line;
    line.baud = state.ospeed;
    line.dataBits = 8;
    const bool odd = state.cflag & PARODD;
    // With CMSPAR, PARODD tells mark from space; without it, a clear PARODD reads as None, even if
    // the tool asked for even parity.
    if (state.cflag & CMSPAR) line.parity = odd ? Parity::Mark : Parity::Space;
    else line.parity = odd ? Parity::Odd : Parity::None;
    line.stopBits = state.cflag & CSTOPB ? 2 : 1;
    return line;
}

}  // namespace platform
