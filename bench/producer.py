#!/usr/bin/env python3
"""Writes RCX set-message packets into a device at a fixed byte rate.

Usage: producer.py DEVICE BYTES_PER_SECOND SECONDS
Prints the number of packets and bytes written."""
import os
import sys
import time


def packet(m):
    s = (0xF7 + m) & 0xFF
    return bytes([0x55, 0xFF, 0x00, 0xF7, 0x08, m, m ^ 0xFF, s, s ^ 0xFF])


def main():
    device, rate, seconds = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    fd = os.open(device, os.O_WRONLY | os.O_NOCTTY)
    stream = b"".join(packet(0x08 | (i & 7)) if i % 2 else packet(0x80 | (i & 0x7F)) for i in range(256))
    written = 0
    start = time.monotonic()
    while True:
        elapsed = time.monotonic() - start
        if elapsed >= seconds:
            break
        due = int(elapsed * rate) // 9 * 9 - written  # whole packets only
        pos = 0
        while pos < due:
            offset = written % len(stream)
            chunk = stream[offset:offset + min(due - pos, len(stream) - offset)]
            n = os.write(fd, chunk)
            written += n
            pos += n
        time.sleep(0.005)
    os.close(fd)
    print(written // 9, written)


if __name__ == "__main__":
    main()
