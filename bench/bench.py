#!/usr/bin/env python3
"""Benchmarks of the monitor, side by side with the serial monitors users
pick instead (jpnevulator, picocom).

Prints a table of figures, each the median and range over several runs:
idle CPU and wake-ups; for two shapes of the same stream of whole RCX packets
at 11520 bytes/s (115200 bit/s) - "bursts", written every 5 ms, and
"pieces", each packet written on its own (9 bytes a write) - the CPU and
wake-ups of the full screen with decoding on and off and of --plain to a
file, beside jpnevulator --read on a pane and to a file and picocom's hex map
on a pane, and of the floor (bench-floor: a 60-frame hex display that only
waits, reads and writes); lost packets and bytes, latency from a packet's last byte to its
decoded line, batch speed against od and of the protocol view beside the
default view on a capture of mixed RCX packets, peak memory.

Usage: bench.py BINARY [--runs N] [--seconds S]"""
import argparse
import os
import random
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from brick import packet as framed  # noqa: E402  the test helper's framing

RATE = 11520  # bytes/s: 115200 bit/s at 10 bits a byte (8N1)


def packet(m):
    s = (0xF7 + m) & 0xFF
    return bytes([0x55, 0xFF, 0x00, 0xF7, 0x08, m, m ^ 0xFF, s, s ^ 0xFF])


STREAM = b"".join(packet(0x08 | (i & 7)) if i % 2 else packet(0x80 | (i & 0x7F)) for i in range(256))


class PtyPair:
    """A socat pseudo-terminal pair: the program opens .dev, we write .peer."""

    def __init__(self, work):
        self.dev, self.peer = os.path.join(work, "dev"), os.path.join(work, "peer")
        self.proc = subprocess.Popen(["socat", f"pty,raw,echo=0,link={self.dev}", f"pty,raw,echo=0,link={self.peer}"],
                                     stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(self.dev) and os.path.exists(self.peer):
                break
            time.sleep(0.01)
        self.fd = os.open(self.peer, os.O_WRONLY | os.O_NOCTTY)

    def close(self):
        os.close(self.fd)
        self.proc.terminate()
        self.proc.wait()


def produce(fd, seconds, pieces=False, rate=RATE):
    """Writes whole packets at `rate` bytes/s, every 5 ms what is due, or
    (pieces) each packet on its own when it is due; gives the bytes written."""
    written, start = 0, time.monotonic()
    while True:
        elapsed = time.monotonic() - start
        if elapsed >= seconds:
            return written
        due = int(elapsed * rate) // 9 * 9 - written
        while due > 0:
            offset = written % len(STREAM)
            n = os.write(fd, STREAM[offset:offset + min(9 if pieces else due, len(STREAM) - offset)])
            written += n
            due -= n
        if pieces:
            time.sleep(max(0, start + (written + 9) / rate - time.monotonic()))
        else:
            time.sleep(0.005)


def cpu_ns(pid):
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def status_field(pid, name):
    """A number from /proc/PID/status, such as VmHWM (KiB)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return 0


def wakeups(pid):
    return status_field(pid, "voluntary_ctxt_switches")


def peak_kib(pid):
    return status_field(pid, "VmHWM")


class Tmux:
    def __init__(self, command):
        self.socket = f"bench-{os.getpid()}-{random.randrange(1 << 30)}"
        subprocess.run(["tmux", "-u", "-L", self.socket, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y",
                        "25", f"env LANG=C.UTF-8 {command}; sleep 600"], check=True)

    def pid(self, pattern):
        for _ in range(200):
            out = subprocess.run(["pgrep", "-n", "-f", pattern], capture_output=True, text=True).stdout.split()
            if out:
                return int(out[0])
            time.sleep(0.02)
        raise RuntimeError("program did not start: " + pattern)

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], stderr=subprocess.DEVNULL)


def measure(pid, action):
    c0, w0, t0 = cpu_ns(pid), wakeups(pid), time.monotonic()
    result = action()
    c1, w1, t1 = cpu_ns(pid), wakeups(pid), time.monotonic()
    return 100.0 * (c1 - c0) / ((t1 - t0) * 1e9), (w1 - w0) / (t1 - t0), result


def on_pane(command, pattern, work, seconds, traffic=True, pieces=False):
    """CPU %, wake-ups/s and peak memory of `command` on an 80 x 25 tmux pane
    whose serial device is the pty pair's ({dev} in the command)."""
    pty = PtyPair(work)
    tmux = Tmux(command.format(dev=pty.dev))
    try:
        pid = tmux.pid(pattern)
        time.sleep(1.0)
        cpu, wake, _ = measure(pid, lambda: produce(pty.fd, seconds, pieces) if traffic else time.sleep(seconds))
        return cpu, wake, peak_kib(pid)
    finally:
        tmux.close()
        pty.close()


def to_file(args, work, seconds, pieces):
    """CPU % and wake-ups/s of a program writing what it reads to a file."""
    pty = PtyPair(work)
    with open(os.path.join(work, "out.txt"), "w") as out:
        proc = subprocess.Popen([a.format(dev=pty.dev) for a in args], stdout=out, stderr=subprocess.DEVNULL)
        try:
            time.sleep(1.0)
            cpu, wake, _ = measure(proc.pid, lambda: produce(pty.fd, seconds, pieces))
            return cpu, wake
        finally:
            proc.terminate()
            proc.wait()
            pty.close()


def plain_loss(binary, work, seconds, hex_view):
    pty = PtyPair(work)
    out = open(os.path.join(work, "plain.txt"), "w+")
    args = [binary, "--plain", "--baud", "115200", "--format", "8N1"] + (["--hex"] if hex_view else [])
    proc = subprocess.Popen(args + ["--com1", pty.dev], stdout=out)
    time.sleep(0.5)
    written = produce(pty.fd, seconds)
    time.sleep(1.0)
    proc.terminate()
    proc.wait()
    pty.close()
    out.seek(0)
    text = out.read()
    if hex_view:
        shown = sum(len(line.split()) for line in text.splitlines())
        return written - shown
    return written // 9 - sum(1 for line in text.splitlines() if line.startswith("Message from"))


def latency(binary, work, packets=300):
    """ms from the write of a packet's last byte to its line on stdout."""
    pty = PtyPair(work)
    proc = subprocess.Popen([binary, "--plain", "--baud", "115200", "--format", "8N1", "--com1", pty.dev],
                            stdout=subprocess.PIPE)
    time.sleep(0.5)
    delays, buffer = [], b""
    for i in range(packets):
        data = packet(0x08 | (i & 7))
        os.write(pty.fd, data[:-1])
        time.sleep(0.001)
        sent = time.monotonic()
        os.write(pty.fd, data[-1:])
        while b"\n" not in buffer:
            ready, _, _ = select.select([proc.stdout], [], [], 1.0)
            if not ready:
                break
            buffer += os.read(proc.stdout.fileno(), 4096)
        if b"\n" in buffer:
            delays.append((time.monotonic() - sent) * 1000)
            buffer = buffer.split(b"\n", 1)[1]
        time.sleep(0.01)
    proc.terminate()
    proc.wait()
    pty.close()
    delays.sort()
    return statistics.median(delays), delays[int(len(delays) * 0.99) - 1]


def capture(path, megabytes):
    rng = random.Random(1)
    out = bytearray()
    while len(out) < megabytes * 1_000_000:
        out += packet(rng.randrange(256)) if rng.random() < 0.7 else bytes(
            rng.randrange(256) for _ in range(rng.randrange(1, 20)))
    with open(path, "wb") as f:
        f.write(out[:megabytes * 1_000_000])


def protocol_capture(path, megabytes):
    """Requests of many opcodes with their replies, set-messages and noise."""
    rng = random.Random(2)
    ops = [0x10, 0x12, 0x13, 0x14, 0x15, 0x21, 0x23, 0x25, 0x30, 0x32, 0x42, 0x50, 0x51, 0x71, 0x91, 0xD2]
    replies = {0x12: 2, 0x15: 8, 0x25: 1, 0x30: 2}

    out = bytearray()
    while len(out) < megabytes * 1_000_000:
        kind = rng.random()
        if kind < 0.3:
            out += packet(rng.randrange(256))
        elif kind < 0.95:
            op = rng.choice(ops) | (8 if rng.random() < 0.5 else 0)
            if op & 0xF7 == 0xD2:
                op = 0xD2
            n = 2 if op == 0xD2 else (op & 7 if op & 7 < 6 else (0 if op & 7 == 6 else 1))
            out += framed(op, [rng.randrange(256) for _ in range(n)])
            if op != 0xD2:
                out += framed(op ^ 0xFF, [rng.randrange(256) for _ in range(replies.get(op & 0xF7, 0))])
        else:
            out += bytes(rng.randrange(1, 0x50) for _ in range(rng.randrange(1, 8)))
    with open(path, "wb") as f:
        f.write(out[:megabytes * 1_000_000])


def batch_peak(binary, cap):
    # GNU time reports the program's own peak (a child forked from this
    # Python process would count the interpreter's memory too).
    out = subprocess.run(["/usr/bin/time", "-f", "%M", binary, "--plain", "--com1", f"file:{cap},fast"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True).stderr
    return int(out.split()[-1])


def timed(args):
    start = time.monotonic()
    subprocess.run(args, stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=20)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    floor = os.path.join(os.path.dirname(binary), "bench-floor")
    figures = {}

    def add(name, value):
        figures.setdefault(name, []).append(value)

    work = tempfile.mkdtemp()
    try:
        cap = os.path.join(work, "capture.bin")
        capture(cap, 10)
        mixed = os.path.join(work, "protocol.bin")
        protocol_capture(mixed, 10)
        line = "--baud 115200 --format 8N1"
        for run in range(options.runs):
            print(f"run {run + 1} of {options.runs} ...", file=sys.stderr)
            cpu, wake, _ = on_pane(f"{binary} --com1 {{dev}}", f"^{binary} --com1", work, 10, traffic=False)
            add("idle CPU % (full screen, 10 s)", cpu)
            add("idle wake-ups/s", wake)
            for shape, pieces in (("bursts", False), ("pieces", True)):
                cpu, wake, peak = on_pane(f"{binary} {line} --com1 {{dev}}", f"^{binary} {line}", work,
                                          options.seconds, pieces=pieces)
                add(f"{shape}: CPU % full screen, decoding on", cpu)
                add(f"{shape}: wake-ups/s full screen, decoding on", wake)
                if not pieces:
                    add("peak RSS KiB (full screen)", peak)
                cpu_hex, wake_hex, _ = on_pane(f"{binary} --hex {line} --com1 {{dev}}", f"^{binary} --hex", work,
                                               options.seconds, pieces=pieces)
                add(f"{shape}: CPU % full screen, decoding off", cpu_hex)
                add(f"{shape}: wake-ups/s full screen, decoding off", wake_hex)
                plain, plain_wake = to_file([binary, "--plain"] + line.split() + ["--com1", "{dev}"], work,
                                            options.seconds, pieces)
                add(f"{shape}: CPU % --plain to a file", plain)
                add(f"{shape}: wake-ups/s --plain to a file", plain_wake)
                jp, jp_wake, _ = on_pane("jpnevulator --read --tty {dev}", "^jpnevulator --read", work,
                                         options.seconds, pieces=pieces)
                add(f"{shape}: CPU % jpnevulator --read on a pane", jp)
                add(f"{shape}: wake-ups/s jpnevulator on a pane", jp_wake)
                jpf, jpf_wake = to_file(["jpnevulator", "--read", "--tty", "{dev}"], work, options.seconds, pieces)
                add(f"{shape}: CPU % jpnevulator --read to a file", jpf)
                pc, pc_wake, _ = on_pane("picocom -q -b 115200 --imap 8bithex,spchex,tabhex,crhex,lfhex,nrmhex {dev}",
                                         "^picocom -q", work, options.seconds, pieces=pieces)
                add(f"{shape}: CPU % picocom hex map on a pane", pc)
                add(f"{shape}: wake-ups/s picocom on a pane", pc_wake)
                fl, fl_wake, _ = on_pane(f"{floor} {{dev}}", f"^{floor}", work, options.seconds, pieces=pieces)
                add(f"{shape}: CPU % floor (bench-floor) on a pane", fl)
                add(f"{shape}: wake-ups/s floor on a pane", fl_wake)
                best = min(jp, pc)
                add(f"{shape}: ratio full screen / best peer on a pane", cpu / best if best else float("nan"))
                add(f"{shape}: ratio --plain / jpnevulator to a file", plain / jpf if jpf else float("nan"))
            add("packets lost (plain, decoding on)", plain_loss(binary, work, options.seconds, False))
            add("bytes lost (plain, hex)", plain_loss(binary, work, options.seconds, True))
            median, p99 = latency(binary, work)
            add("latency ms, median", median)
            add("latency ms, p99", p99)
            ours = timed([binary, "--plain", "--com1", f"file:{cap},fast"])
            od = timed(["od", "-An", "-tx1", cap])
            add("batch MB/s, --plain file:,fast (10 MB)", 10 / ours)
            add("batch MB/s, od -An -tx1 (same file)", 10 / od)
            add("ratio batch speed / od", od / ours)
            add("peak RSS KiB (batch, 10 MB)", batch_peak(binary, cap))
            default_view = timed([binary, "--plain", "--com1", f"file:{mixed},fast"])
            protocol_view = timed([binary, "--plain", "--protocol", "--com1", f"file:{mixed},fast"])
            add("batch MB/s, mixed RCX packets (10 MB), default view", 10 / default_view)
            add("batch MB/s, the same, --protocol", 10 / protocol_view)
            add("ratio protocol view / default view speed", default_view / protocol_view)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    width = max(len(name) for name in figures)
    print(f"{'figure':<{width}}  {'median':>10}  {'range':>21}")
    for name, values in figures.items():
        print(f"{name:<{width}}  {statistics.median(values):>10.2f}  {min(values):>10.2f} - {max(values):<8.2f}")


if __name__ == "__main__":
    main()
