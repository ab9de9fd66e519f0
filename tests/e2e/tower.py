#!/usr/bin/env python3
"""Plays a LEGO serial IR tower on the far end of a pty pair: every byte the
host sends is echoed back at once; after each echo, a packet may follow.

Usage: tower.py PEER [PACKET_HEX]
Prints "ready" once it listens, then the time (monotonic seconds) of each
0xFF the host sends, until it is stopped (SIGTERM)."""
import os
import select
import signal
import sys
import time

signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
packet = bytes.fromhex(sys.argv[2]) if len(sys.argv) > 2 else b""
print("ready", flush=True)
while True:
    select.select([fd], [], [])
    data = os.read(fd, 256)
    os.write(fd, data + packet)  # the echo, and right behind it a packet
    for _ in range(data.count(b"\xff")):
        print("%.3f" % time.monotonic(), flush=True)
