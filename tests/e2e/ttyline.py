#!/usr/bin/env python3
"""Prints the line settings of a tty as the kernel holds them: the speed read
with TCGETS2 (stty shows 0 for a BOTHER rate) and the parity flags.

Usage: ttyline.py DEVICE   ->   "SPEED PARENB PARODD CMSPAR CSTOPB"
Exit status 3 when the device is held for exclusive use by another program."""
import errno
import fcntl
import os
import struct
import sys

TCGETS2 = 0x802C542A  # _IOR('T', 0x2A, struct termios2) on Linux
PARENB, PARODD, CSTOPB, CMSPAR = 0o400, 0o1000, 0o100, 0o10000000000

try:
    fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
except OSError as e:
    sys.exit(3 if e.errno == errno.EBUSY else 1)
raw = fcntl.ioctl(fd, TCGETS2, bytes(44))
iflag, oflag, cflag, lflag = struct.unpack_from("4I", raw)
ispeed, ospeed = struct.unpack_from("2I", raw, 36)
flags = [int(bool(cflag & f)) for f in (PARENB, PARODD, CMSPAR, CSTOPB)]
print(ospeed, *flags)
