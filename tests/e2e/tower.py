#!/usr/bin/env python3
"""Plays a LEGO serial IR tower on the far end of a pty pair: every byte the
host sends is echoed back at once; after each echo, a packet may follow.

Usage: tower.py PEER SECONDS [PACKET_HEX]
Prints the number of 0xFF bytes the host sent."""
import os
import select
import sys
import time

peer, seconds = sys.argv[1], float(sys.argv[2])
packet = bytes.fromhex(sys.argv[3]) if len(sys.argv) > 3 else b""
fd = os.open(peer, os.O_RDWR | os.O_NOCTTY)
received = 0
end = time.monotonic() + seconds
while time.monotonic() < end:
    ready, _, _ = select.select([fd], [], [], 0.05)
    if not ready:
        continue
    data = os.read(fd, 256)
    received += data.count(b"\xff")
    os.write(fd, data + packet)  # the echo, and right behind it a packet
print(received)
