#!/usr/bin/env python3
"""Writes a capture of random bytes mixed with RCX set-message packets.

Usage: capture.py PATH MEGABYTES [SEED]"""
import random
import sys


def packet(m):
    s = (0xF7 + m) & 0xFF
    return bytes([0x55, 0xFF, 0x00, 0xF7, 0x08, m, m ^ 0xFF, s, s ^ 0xFF])


def main():
    path, size = sys.argv[1], int(float(sys.argv[2]) * 1_000_000)
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.7:
            out += packet(rng.randrange(256))
        else:
            out += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 20)))
    with open(path, "wb") as f:
        f.write(out[:size])


if __name__ == "__main__":
    main()
