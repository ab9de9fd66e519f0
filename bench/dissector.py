#!/usr/bin/env python3
"""tshark with and without the program's Wireshark plugin on captures of
line-rate traffic: time and peak memory, the two runs side by side.

Usage: bench/dissector.py PLUGINS [--program BIN] [--runs N] [--sizes 1,10]

PLUGINS is the built plugin folder (build/wireshark-plugins), which tshark
is given as WIRESHARK_PLUGIN_DIR; tshark alone is given an empty one.
Wireshark reads no plugin folder from root's environment: as root, both
run as nobody.

The captures are of the format --record writes (pcapng, one interface of
link type 147, one packet per stretch of bytes a host read brought): 9-byte
packets (set-messages and requests of one data byte) back to back at
2400 bit/s 8O1, each brought in reads of 1 to 9 bytes as a live line
brings them, and a pause of a second now and then. Each run measures
tshark alone, then with the plugin, on the same file at the same
moment, so that the load of the machine falls on both alike, in one pass
(as tshark reads) and in two (-2, as Wireshark does: the second look
takes what the first kept); the table gives the median and the range of
the runs. With --program, the same line recorded by the program with
--protocol (its words in packet comments) is measured too. Sizes are
megabytes of the line's bytes (a day at the line's
rate is about 19 MB); the capture is about 7.7 times as large."""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from bench import framed, table

CHARACTER_NS = 11 * 10**9 // 2400


def block(kind, body):
    return struct.pack("<II", kind, len(body) + 12) + body + struct.pack("<I", len(body) + 12)


def option(code, value):
    return struct.pack("<HH", code, len(value)) + value + b"\0" * (-len(value) % 4)


def capture(path, megabytes):
    """A line-rate capture of `megabytes` million bytes of the line."""
    rng = random.Random(42)
    ops = [0xF7, 0x51, 0x21, 0x13, 0x61, 0x71, 0x81, 0xE1]  # set-message and one-data-byte requests
    with open(path, "wb") as out:
        out.write(block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1) + option(4, b"bench") + option(0, b"")))
        out.write(block(1, struct.pack("<HHI", 147, 0, 0) + option(2, b"COM1") + option(9, b"\x09") + option(0, b"")))
        line, now = bytearray(), 1_700_000_000 * 10**9
        written = 0
        while written < megabytes * 1_000_000:
            while len(line) < 64:
                line += framed(rng.choice(ops), [rng.randrange(256)])
            n = rng.randrange(1, 10)
            now += n * CHARACTER_NS
            if rng.random() < 0.002:
                now += 10**9  # the line falls quiet
            data, line = bytes(line[:n]), line[n:]
            out.write(block(6, struct.pack("<IIIII", 0, now >> 32, now & 0xFFFFFFFF, n, n) + data +
                            b"\0" * (-n % 4)))
            written += n


def tshark(args, plugins, home):
    """The command line of tshark with the plugins of folder `plugins`."""
    env = ["env", f"HOME={home}", f"WIRESHARK_PLUGIN_DIR={plugins}", "tshark"]
    if os.getuid() == 0:
        env = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + env
    return env + args


def measured(args):
    """Seconds and peak RSS in KiB of one run (GNU time: the program's own)."""
    start = time.monotonic()
    err = subprocess.run(["/usr/bin/time", "-f", "%M"] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True, check=True).stderr
    return time.monotonic() - start, int(err.split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("plugins")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sizes", default="1,10")
    parser.add_argument("--program", help="infrarot-spion, to record the line with its words")
    options = parser.parse_args()
    plugins = os.path.abspath(options.plugins)
    figures = {}

    def add(name, value):
        figures.setdefault(name, []).append(value)

    work = tempfile.mkdtemp()
    os.chmod(work, 0o755)  # for nobody
    none = os.path.join(work, "no-plugins")
    os.mkdir(none)
    try:
        for size in [int(s) for s in options.sizes.split(",")]:
            path = os.path.join(work, f"line-{size}.pcapng")
            capture(path, size)
            kinds = [("", path)]
            if options.program:
                recorded = os.path.join(work, f"recorded-{size}.pcapng")
                subprocess.run([options.program, "--plain", "--protocol", "--com1", f"file:{path},fast", "--record",
                                recorded], stdout=subprocess.DEVNULL, check=True)
                kinds.append((", recorded with its words", recorded))
            for run, (kind, path) in ((r, k) for r in range(options.runs) for k in kinds):
                print(f"{size} MB{kind}, run {run + 1} of {options.runs} ...", file=sys.stderr)
                # One pass, as tshark reads; two, as Wireshark does (the
                # second look takes what the first kept).
                for passes, flags in ((kind, []), (kind + ", -2", ["-2"])):
                    alone_s, alone_kib = measured(tshark(flags + ["-r", path], none, work))
                    with_s, with_kib = measured(tshark(flags + ["-r", path], plugins, work))
                    add(f"tshark alone, {size} MB{passes}: s", alone_s)
                    add(f"tshark with the plugin, {size} MB{passes}: s", with_s)
                    add(f"speed with / alone, {size} MB{passes}", alone_s / with_s)
                    add(f"tshark alone, {size} MB{passes}: peak RSS MiB", alone_kib / 1024)
                    add(f"tshark with the plugin, {size} MB{passes}: peak RSS MiB", with_kib / 1024)
                    add(f"memory with / alone, {size} MB{passes}", with_kib / alone_kib)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    table(figures)


if __name__ == "__main__":
    main()
