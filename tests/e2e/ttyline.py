#!/usr/bin/env python3
"""Prints the line settings of a tty as the kernel holds them: the speed read
with TCGETS2 (stty shows 0 for a BOTHER rate), the parity flags, and whether
it is held for exclusive use (TIOCEXCL).

Usage: ttyline.py DEVICE|FD [--follow]  ->  "SPEED PARENB PARODD CMSPAR CSTOPB EXCL"
FD is a descriptor open on the tty already, inherited from the caller: it
reads the settings also while a program holds the tty for exclusive use,
which refuses every new open but root's. A DEVICE that cannot be opened for
that reason gives exit status 3. With --follow it prints the settings again
whenever they change (looked at every 10 ms), until it is stopped."""
import errno
import fcntl
import os
import struct
import sys
import time

TCGETS2 = 0x802C542A  # _IOR('T', 0x2A, struct termios2) on Linux
TIOCGEXCL = 0x80045440  # _IOR('T', 0x40, int)
PARENB, PARODD, CSTOPB, CMSPAR = 0o400, 0o1000, 0o100, 0o10000000000

if sys.argv[1].isdigit():
    fd = int(sys.argv[1])
else:
    try:
        fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    except OSError as e:
        sys.exit(3 if e.errno == errno.EBUSY else 1)


def settings():
    raw = fcntl.ioctl(fd, TCGETS2, bytes(44))
    iflag, oflag, cflag, lflag = struct.unpack_from("4I", raw)
    ispeed, ospeed = struct.unpack_from("2I", raw, 36)
    flags = [int(bool(cflag & f)) for f in (PARENB, PARODD, CMSPAR, CSTOPB)]
    exclusive = struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, bytes(4)))[0]
    return " ".join(map(str, [ospeed, *flags, int(bool(exclusive))]))


shown = settings()
print(shown, flush=True)
while sys.argv[2:] == ["--follow"]:
    time.sleep(0.01)
    if settings() != shown:
        shown = settings()
        print(shown, flush=True)
