#!/usr/bin/env python3
"""Feeds a monitor running with --plain --hex bursts of random bytes, each in
one write, and checks that its output shows every byte in order.

burst.py pty PEER OUT      writes into the other end of the monitor's pty pair
burst.py tcp PORTFILE OUT  serves on 127.0.0.1 (its port goes to PORTFILE)
burst.py server PEER OUT   writes into a pty behind a serial port server

ser2net 4.3 drops blocks of 1024 bytes when its device brings more than about
200 KB a second (a fast client of its own sees the same), so a server's
device gets each burst in pieces of 512 bytes, 5 ms apart: the server still
hands them on far faster than the line's 2400 bit/s.

First a few single bytes until the monitor shows one (a server in between
may open its device only once the monitor has connected), and a marker
byte behind them all; then each size: after each it waits until OUT holds
the burst's bytes and compares them.
"""
import os
import socket
import sys
import time

SIZES = [255, 256, 257, 417, 1000, 4096, 100000]


def shown(out):
    try:
        with open(out) as f:
            return f.read().split()
    except FileNotFoundError:
        return []


def wait_shown(out, count, seconds):
    deadline = time.time() + seconds
    while len(shown(out)) < count and time.time() < deadline:
        time.sleep(0.05)
    return shown(out)


def main():
    mode, target, out = sys.argv[1:4]
    if mode == "tcp":
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        server.settimeout(30)  # a monitor that never connects fails the test, not hangs it
        with open(target + ".tmp", "w") as f:
            f.write(str(server.getsockname()[1]))
        os.rename(target + ".tmp", target)
        connection, _ = server.accept()
        write = connection.sendall
    else:
        fd = os.open(target, os.O_WRONLY | os.O_NOCTTY)
        piece = 512 if mode == "server" else None

        def write(data):
            for start in range(0, len(data), piece or len(data)):
                part = data[start:start + (piece or len(data))]
                if os.write(fd, part) != len(part):
                    sys.exit("a short write to the pty")
                if piece:
                    time.sleep(0.005)

    # A hex line shows once it ends: after its 26th byte or 0.3 s without one.
    for _ in range(10):
        write(b"\x00")
        if wait_shown(out, 1, 1):
            break
    # The bytes go through now: once the marker shows, so have the warm-up
    # bytes before it.
    write(b"\xaa")
    deadline = time.time() + 60
    while shown(out)[-1:] != ["AA"] and time.time() < deadline:
        time.sleep(0.05)
    before = len(shown(out))
    for size in SIZES:
        data = os.urandom(size)
        write(data)
        got = wait_shown(out, before + size, 60)[before:]
        want = data.hex(" ").upper().split()
        if got != want:
            first = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
            sys.exit(f"{mode}: one write of {size} bytes showed {len(got)}, first difference at byte {first}")
        before += size
        print(f"{mode}: {size} bytes ok")


main()
