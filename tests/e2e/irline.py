"""The infrared line between two UARTs, at the level of bits: what a
receiver programmed to one rate and format takes from a sender at another.

A line setting is (speed, parity, stop bits), parity 'N', 'O', 'E' or None
for one not known. A pty keeps the speed, PARODD and CSTOPB but clears
PARENB and forces 8 data bits (`of_tty`): for a program that sets PARODD
exactly with odd parity (the monitor) odd parity is PARODD, anything else
none; of a tool's pty the parity is not known, as a tool that turns parity
off clears PARENB alone and may leave PARODD set (nqc does). `received`
gives the bytes a receiver takes from a sender's bytes sent back to back:
the same bytes when both sides agree (an unknown parity agrees with any),
else what its UART
samples from the sender's bits (a start bit found on a falling edge, each
bit sampled in its middle, a byte taken whether its parity and stop bit
hold or not, as a pty can carry no error flag)."""
import fcntl
import math
import os
import struct
import termios

TCGETS2 = 0x802C542A  # _IOR('T', 0x2A, struct termios2) on Linux
PARODD, CSTOPB = 0o1000, 0o100
STANDARD = (2400, "O", 1)  # the RCX's line
FAST = (4800, "N", 1)      # a fast download's helper


def of_tty(fd, parity_known=True):
    raw = fcntl.ioctl(fd, TCGETS2, bytes(44))
    cflag = struct.unpack_from("4I", raw)[2]
    speed = struct.unpack_from("2I", raw, 36)[1]
    parity = ("O" if cflag & PARODD else "N") if parity_known else None
    return speed, parity, 2 if cflag & CSTOPB else 1


def agree(sender, receiver):
    parity = sender[1] == receiver[1] or None in (sender[1], receiver[1])
    return sender[0] == receiver[0] and sender[2] == receiver[2] and parity


def unread(fd):
    """Bytes that wait in the tty for its reader."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, bytes(4)))[0]


def open_tty(path):
    """A descriptor to read a tty's settings through: a number is one the
    caller holds open already (a tty held for exclusive use refuses new
    opens)."""
    return int(path) if path.isdigit() else os.open(path, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)


def _bits(byte, parity, stop):
    bits = [0] + [(byte >> i) & 1 for i in range(8)]
    if parity not in ("N", None):
        ones = bin(byte).count("1") & 1
        bits.append(ones ^ 1 if parity == "O" else ones)
    return bits + [1] * stop


def received(data, sender, receiver):
    if agree(sender, receiver):
        return bytes(data)
    ticks = 2 * math.lcm(sender[0], receiver[0])  # a receiver's bit middle falls on a tick
    per = ticks // sender[0]
    level = bytearray()
    for byte in data:
        for bit in _bits(byte, sender[1], sender[2]):
            level += bytes([bit]) * per
    width = ticks // receiver[0]
    count = 1 + 8 + (receiver[1] not in ("N", None))
    level += b"\x01" * (width * (count + 1))  # the idle line after the last byte
    out = bytearray()
    i = 0
    while True:
        i = level.find(0, i)
        if i < 0:
            return bytes(out)
        middle = i + width // 2
        if level[middle]:  # no start bit: a glitch
            i = middle
            continue
        value = sum(level[middle + width * (k + 1)] << k for k in range(8))
        out.append(value)
        stop = middle + width * count
        i = stop if level[stop] else level.find(1, stop)  # a break: wait for the line to go high
        if i < 0:
            return bytes(out)
