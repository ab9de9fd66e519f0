#!/usr/bin/env python3
"""Benchmarks of the monitor, side by side with the serial monitors users
pick instead (jpnevulator, picocom).

Every shape of traffic is measured on a field of programs that all run at
the same moment, each on its own socat pty pair and (on a screen) its own
80 x 25 tmux pane, while one writer gives every pty the same bytes at the
same moments: the monitor in the hex view, the decoded view and the protocol
view on a pane and with --plain (decoded and hex) to a file, jpnevulator
--read on a pane and to a file, picocom's hex map on a pane, and bench-floor
(a 60-frame hex display that only waits, reads and writes) and its
--idle-break form (a hex dump that, like the hex view, ends its line after a
pause of 310 ms: the least that view's extra wake costs). So a figure and
the peer it is divided by are taken in the same seconds, and a ratio holds
even when the machine's load drifts. The shapes, all of whole RCX
set-message packets (9 bytes):
- line: the real RCX line, 2400 bit/s, 8O1 (218 bytes/s): a packet at line
  speed, then 50 ms of quiet, each packet written when its last byte is in;
- bricks: the traffic of the simulated bricks (`sim`): a master's command
  every 300 to 800 ms and a slave's answer 60 to 120 ms after it;
- bursts: 11520 bytes/s (115200 bit/s, 8N1), written every 5 ms;
- pieces: the same stream, each packet written on its own (1280 writes/s).
Beside the fields: idle CPU and wake-ups; lost bytes and packets; latency of
--plain (from a packet's last byte to its line), of the screen (from a
packet written after a quiet frame to the first byte on the terminal) and
the gaps between frames under steady change; batch speed against od and of
the protocol view beside the default view; peak memory.

Each figure is the median and range over the rounds; a ratio is worked out
in each round and then summarised.

Usage: bench.py BINARY [--runs N] [--seconds S] [--shapes line,bricks,...]"""
import argparse
import fcntl
import os
import pty
import random
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from brick import packet as framed  # noqa: E402  the test helper's framing

FAST = 11520  # bytes/s: 115200 bit/s at 10 bits a byte (8N1)
SLOW = 2400 / 11  # bytes/s: the RCX line, 2400 bit/s at 11 bits a byte (8O1)


def packet(m):
    s = (0xF7 + m) & 0xFF
    return bytes([0x55, 0xFF, 0x00, 0xF7, 0x08, m, m ^ 0xFF, s, s ^ 0xFF])


STREAM = b"".join(packet(0x08 | (i & 7)) if i % 2 else packet(0x80 | (i & 0x7F)) for i in range(256))


def stream_at(offset, count):
    offset %= len(STREAM)
    return (STREAM + STREAM)[offset:offset + count]


# Schedules: lists of (seconds from the start, bytes to write then).
def bursts(seconds):
    out, written = [], 0
    for k in range(int(seconds / 0.005)):
        due = int(k * 0.005 * FAST) // 9 * 9 - written
        if due > 0:
            out.append((k * 0.005, stream_at(written, due)))
            written += due
    return out


def pieces(seconds):
    return [((i + 1) * 9 / FAST, stream_at(i * 9, 9)) for i in range(int(seconds * FAST / 9))]


def line(seconds):
    period = 9 / SLOW + 0.050
    return [(i * period + 9 / SLOW, stream_at(i * 9, 9)) for i in range(int(seconds / period))]


def bricks(seconds):
    """The simulated bricks' conversation (platform/line/SimBricks.cpp)."""
    rng, out, t, motor, sensors = random.Random(3), [], 0.0, 0x80, 0
    while True:
        if rng.randrange(4) == 0:
            motor = 0x80 | rng.randrange(128)
        if rng.randrange(3) == 0:
            sensors = rng.randrange(8)
        t += rng.uniform(0.3, 0.8) + 9 / SLOW
        answer = t + rng.uniform(0.06, 0.12) + 9 / SLOW
        if answer >= seconds:
            return out
        out += [(t, packet(motor)), (answer, packet(0x08 | sensors))]
        t = answer


SHAPES = {"line": (line, False), "bricks": (bricks, False), "bursts": (bursts, True), "pieces": (pieces, True)}
FAST_LINE = "--baud 115200 --format 8N1"


def play(fds, schedule):
    """Writes each entry of the schedule to every descriptor at its moment;
    gives the bytes written to each."""
    start = time.monotonic()
    for i, (at, data) in enumerate(schedule):
        left = start + at - time.monotonic()
        if left > 0:
            time.sleep(left)
        # Each entry starts at the next member: the program written first
        # wakes first, on a colder machine, and in a fixed order pays for it
        # every time (identical programs measured 1.00, 0.96, 0.92 and 0.87
        # by their place).
        k = i % len(fds)
        for fd in fds[k:] + fds[:k]:
            os.write(fd, data)
    return sum(len(data) for _, data in schedule)


class PtyPair:
    """A socat pseudo-terminal pair: the program opens .dev, we write .peer."""

    def __init__(self, work):
        folder = tempfile.mkdtemp(dir=work)
        self.dev, self.peer = os.path.join(folder, "dev"), os.path.join(folder, "peer")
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


def cpu_ns(pid):
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def status_field(pid, name):
    """A number from /proc/PID/status, such as VmHWM (KiB)."""
    with open(f"/proc/{pid}/status") as f:
        for entry in f:
            if entry.startswith(name + ":"):
                return int(entry.split()[1])
    return 0


def wakeups(pid):
    return status_field(pid, "voluntary_ctxt_switches")


class Tmux:
    """A tmux server of its own with one 80 x 25 pane running `command`."""

    def __init__(self, command):
        self.socket = f"bench-{os.getpid()}-{random.randrange(1 << 30)}"
        subprocess.run(["tmux", "-u", "-L", self.socket, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y",
                        "25", f"env LANG=C.UTF-8 {command}; sleep 600"], check=True)
        self.pane = int(subprocess.run(["tmux", "-L", self.socket, "list-panes", "-F", "#{pane_pid}"],
                                       capture_output=True, text=True, check=True).stdout.split()[0])

    def pid(self):
        """The program's process: the pane shell's child."""
        for _ in range(200):
            out = subprocess.run(["pgrep", "-P", str(self.pane)], capture_output=True, text=True).stdout.split()
            if out:
                return int(out[0])
            time.sleep(0.02)
        raise RuntimeError("program did not start on its pane")

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], stderr=subprocess.DEVNULL)


class Member:
    """One program of a field: on a pane (`command`, a shell line) or writing
    to a file (`args`); {dev} stands for its serial device."""

    def __init__(self, name, work, command=None, args=None):
        self.name, self.pty = name, PtyPair(work)
        self.tmux = self.proc = None
        if command:
            self.tmux = Tmux(command.format(dev=self.pty.dev))
            try:
                self.pid = self.tmux.pid()
            except RuntimeError:
                self.close()
                raise
        else:
            self.output = os.path.join(os.path.dirname(self.pty.dev), "out.txt")
            with open(self.output, "w") as out:
                self.proc = subprocess.Popen([a.format(dev=self.pty.dev) for a in args], stdout=out,
                                             stderr=subprocess.DEVNULL)
            self.pid = self.proc.pid

    def sample(self):
        return cpu_ns(self.pid), wakeups(self.pid), time.monotonic()

    def text(self):
        with open(self.output) as f:
            return f.read()

    def close(self):
        if self.proc:
            self.proc.terminate()
            self.proc.wait()
        if self.tmux:
            self.tmux.close()
        self.pty.close()


def field(binary, floor, work, fast):
    ours = FAST_LINE + " " if fast else ""
    baud = "115200" if fast else "2400 -p o"
    plan = [
        ("hex view", dict(command=f"{binary} --hex {ours}--com1 {{dev}}")),
        ("decoded view", dict(command=f"{binary} {ours}--com1 {{dev}}")),
        ("protocol view", dict(command=f"{binary} --protocol {ours}--com1 {{dev}}")),
        ("--plain", dict(args=[binary, "--plain"] + ours.split() + ["--com1", "{dev}"])),
        ("--plain --hex", dict(args=[binary, "--plain", "--hex"] + ours.split() + ["--com1", "{dev}"])),
        ("jpnevulator on a pane", dict(command="jpnevulator --read --tty {dev}")),
        ("jpnevulator to a file", dict(args=["jpnevulator", "--read", "--tty", "{dev}"])),
        ("picocom on a pane",
         dict(command=f"picocom -q -b {baud} --imap 8bithex,spchex,tabhex,crhex,lfhex,nrmhex {{dev}}")),
        ("bench-floor on a pane", dict(command=f"{floor} {{dev}}")),
        ("idle-break floor on a pane", dict(command=f"{floor} --idle-break {{dev}}")),
    ]
    # Built one by one: when one fails to start, those already running are
    # stopped rather than left behind.
    members = []
    try:
        for name, how in plan:
            members.append(Member(name, work, **how))
    except BaseException:
        for m in members:
            m.close()
        raise
    return {m.name: m for m in members}


def run_shape(binary, floor, work, shape, seconds, add):
    make, fast = SHAPES[shape]
    schedule = make(seconds)
    members = field(binary, floor, work, fast)
    try:
        time.sleep(1.0)
        before = {name: m.sample() for name, m in members.items()}
        written = play([m.pty.fd for m in members.values()], schedule)
        after = {name: m.sample() for name, m in members.items()}
        time.sleep(1.0)  # what is still on its way reaches the files
        cpu, wake = {}, {}
        for name in members:
            (c0, w0, t0), (c1, w1, t1) = before[name], after[name]
            cpu[name] = 100.0 * (c1 - c0) / ((t1 - t0) * 1e9)
            wake[name] = (w1 - w0) / (t1 - t0)
            add(f"{shape}: CPU % {name}", cpu[name])
            add(f"{shape}: wake-ups/s {name}", wake[name])
        if shape == "bursts":
            add("peak RSS KiB (full screen, decoded view)", status_field(members["decoded view"].pid, "VmHWM"))
        peers = ("jpnevulator on a pane", "picocom on a pane")
        best = min(cpu[p] for p in peers)
        best_wake = min(wake[p] for p in peers)
        for name in ("hex view", "decoded view", "protocol view", "--plain", "--plain --hex"):
            add(f"{shape}: ratio CPU {name} / best peer on a pane", cpu[name] / best if best else float("nan"))
            add(f"{shape}: ratio wake-ups {name} / best peer's",
                wake[name] / best_wake if best_wake else float("nan"))
        # What the hex view's idle line break costs at the least, beside the
        # peers (which have none), and the hex view beside that floor.
        floor_cpu = cpu["idle-break floor on a pane"]
        add(f"{shape}: ratio CPU idle-break floor / best peer on a pane", floor_cpu / best if best else float("nan"))
        add(f"{shape}: ratio CPU hex view / idle-break floor", cpu["hex view"] / floor_cpu if floor_cpu else float("nan"))
        for name in ("--plain", "--plain --hex"):
            jpf = cpu["jpnevulator to a file"]
            add(f"{shape}: ratio CPU {name} / jpnevulator to a file", cpu[name] / jpf if jpf else float("nan"))
        shown = sum(len(row.split()) for row in members["--plain --hex"].text().splitlines())
        add(f"{shape}: bytes lost (--plain --hex)", written - shown)
        messages = sum(1 for row in members["--plain"].text().splitlines() if row.startswith("Message from"))
        add(f"{shape}: packets lost (--plain)", written // 9 - messages)
    finally:
        for m in members.values():
            m.close()


def idle(binary, work, seconds, add):
    member = Member("idle", work, command=f"{binary} --com1 {{dev}}")
    try:
        time.sleep(1.0)
        (c0, w0, t0) = member.sample()
        time.sleep(seconds)
        (c1, w1, t1) = member.sample()
        add(f"idle CPU % (full screen, {seconds:g} s)", 100.0 * (c1 - c0) / ((t1 - t0) * 1e9))
        add("idle wake-ups/s", (w1 - w0) / (t1 - t0))
    finally:
        member.close()


def p99(values):
    values = sorted(values)
    return values[max(0, int(len(values) * 0.99) - 1)]


def plain_latency(binary, work, packets=300):
    """ms from the write of a packet's last byte to its line on stdout."""
    pair = PtyPair(work)
    proc = subprocess.Popen([binary, "--plain"] + FAST_LINE.split() + ["--com1", pair.dev], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    delays, buffer = [], b""
    for i in range(packets):
        data = packet(0x08 | (i & 7))
        os.write(pair.fd, data[:-1])
        time.sleep(0.001)
        sent = time.monotonic()
        os.write(pair.fd, data[-1:])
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
    pair.close()
    return statistics.median(delays), p99(delays)


class Screen:
    """The program on an 80 x 25 pseudo-terminal of our own, so that the
    moment each piece of a frame reaches the terminal can be seen."""

    def __init__(self, args):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
        self.proc = subprocess.Popen(args, stdin=slave, stdout=slave, stderr=slave, env=env, start_new_session=True)
        os.close(slave)

    def chunks(self, seconds, until_first=False):
        """The moments output came in the next `seconds` (or until the first)."""
        end, out = time.monotonic() + seconds, []
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return out
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    os.read(self.master, 65536)
                except OSError:
                    return out
                out.append(time.monotonic())
                if until_first:
                    return out

    def quiet(self, seconds):
        """Reads until nothing came for `seconds`."""
        while self.chunks(seconds):
            pass

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        os.close(self.master)


def screen_latency(binary, work, view, samples, add):
    """ms from a packet written after a quiet frame to the first byte on the
    terminal; the hex view waits out its idle break (30 hundredths) first."""
    pair = PtyPair(work)
    screen = Screen([binary] + view + FAST_LINE.split() + ["--com1", pair.dev])
    try:
        screen.quiet(0.5)
        delays = []
        for i in range(samples):
            screen.quiet(0.1)
            sent = time.monotonic()
            os.write(pair.fd, packet(0x08 | (i & 7)))
            came = screen.chunks(1.0, until_first=True)
            if came:
                delays.append((came[0] - sent) * 1000)
            screen.chunks(0.4)
        name = " ".join(view) or "decoded view"
        add(f"screen latency ms {name}, median", statistics.median(delays))
        add(f"screen latency ms {name}, p99", p99(delays))
    finally:
        screen.close()
        pair.close()


def frame_gaps(binary, work, seconds, add):
    """ms between frames of the hex view while bursts change it steadily
    (what reaches the terminal within 3 ms is one frame)."""
    pair = PtyPair(work)
    screen = Screen([binary, "--hex"] + FAST_LINE.split() + ["--com1", pair.dev])
    try:
        screen.quiet(0.5)
        # The writer is a process of its own, so that the reader sees each
        # piece of a frame as soon as it comes.
        writer = os.fork()
        if writer == 0:
            play([pair.fd], bursts(seconds))
            os._exit(0)
        came = screen.chunks(seconds + 0.2)
        os.waitpid(writer, 0)
        starts = [t for i, t in enumerate(came) if i == 0 or t - came[i - 1] > 0.003]
        gaps = [(b - a) * 1000 for a, b in zip(starts, starts[1:])][5:-5]
        add("frames/s under steady change (hex view, bursts)", len(gaps) / (sum(gaps) / 1000))
        add("gap between frames ms under steady change, p99", p99(gaps))
        add("gap between frames ms under steady change, max", max(gaps))
    finally:
        screen.close()
        pair.close()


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


def peak(args):
    # GNU time reports the program's own peak (a child forked from this
    # Python process would count the interpreter's memory too).
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True, check=True).stderr
    return int(out.split()[-1])


def large_block_capture(path, link, size):
    # One section, a serial line's interface and one of `link`, one packet of
    # `size` bytes on the latter, then a set-message on the line.
    def block(kind, body):
        return struct.pack("<II", kind, len(body) + 12) + body + struct.pack("<I", len(body) + 12)

    def packet(interface, data):
        pad = b"\0" * (-len(data) % 4)
        return block(6, struct.pack("<IIIII", interface, 0, 1, len(data), len(data)) + data + pad)

    out = block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1))
    out += block(1, struct.pack("<HHI", 147, 0, 0)) + block(1, struct.pack("<HHI", link, 0, 0))
    out += packet(1 if link != 147 else 0, bytes(size)) + packet(0, bytes([0x55, 0xFF, 0x00, 0xF7, 0x08, 0x97, 0x68, 0x8E, 0x71]))
    with open(path, "wb") as f:
        f.write(out)


def large_blocks(binary, work, add):
    # What one large packet block costs in memory beside a small capture's
    # peak: per byte of the block (it was about 27).
    path = os.path.join(work, "large.pcapng")
    large_block_capture(path, 147, 16)
    base = peak([binary, "--plain", "--hex", "--com1", f"file:{path},fast"])
    for link, size, name in ((147, 64 << 10, "64 KiB serial"), (1, 2 << 20, "2 MB Ethernet"),
                             (1, 8 << 20, "8 MB Ethernet")):
        large_block_capture(path, link, size)
        grown = peak([binary, "--plain", "--hex", "--com1", f"file:{path},fast"]) - base
        add(f"memory bytes per byte of one block, {name}", grown * 1024 / size)


def full_scrollback(binary, cap, add):
    """Peak memory of the full screen once its scrollback is full (10 000
    rows), in each view: a fast replay fills it in a few seconds."""
    for name, view in (("decoded view", []), ("hex view", ["--hex"]), ("protocol view", ["--protocol"])):
        screen = Screen([binary] + view + ["--com1", f"file:{cap},fast"])
        try:
            screen.quiet(2.0)
            add(f"peak RSS KiB (full screen, full scrollback, {name})", status_field(screen.proc.pid, "VmHWM"))
        finally:
            screen.close()


def timed(args):
    start = time.monotonic()
    subprocess.run(args, stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - start


def batch(binary, cap, mixed, add):
    ours = timed([binary, "--plain", "--com1", f"file:{cap},fast"])
    od = timed(["od", "-An", "-tx1", cap])
    add("batch MB/s, --plain file:,fast (10 MB)", 10 / ours)
    add("batch MB/s, od -An -tx1 (same file)", 10 / od)
    add("ratio batch speed / od", od / ours)
    add("peak RSS KiB (batch, 10 MB)", peak([binary, "--plain", "--com1", f"file:{cap},fast"]))
    default_view = timed([binary, "--plain", "--com1", f"file:{mixed},fast"])
    protocol_view = timed([binary, "--plain", "--protocol", "--com1", f"file:{mixed},fast"])
    add("batch MB/s, mixed RCX packets (10 MB), default view", 10 / default_view)
    add("batch MB/s, the same, --protocol", 10 / protocol_view)
    add("ratio protocol view / default view speed", default_view / protocol_view)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--shapes", default=",".join(SHAPES))
    parser.add_argument("--no-extras", action="store_true", help="only the fields of the shapes")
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
        for run in range(options.runs):
            print(f"run {run + 1} of {options.runs} ...", file=sys.stderr)
            for shape in filter(None, options.shapes.split(",")):
                run_shape(binary, floor, work, shape, options.seconds, add)
            if options.no_extras:
                continue
            idle(binary, work, 10, add)
            median, p99_ms = plain_latency(binary, work)
            add("--plain latency ms, median", median)
            add("--plain latency ms, p99", p99_ms)
            screen_latency(binary, work, ["--hex"], 40, add)
            screen_latency(binary, work, [], 40, add)
            frame_gaps(binary, work, 5, add)
            batch(binary, cap, mixed, add)
            large_blocks(binary, work, add)
            full_scrollback(binary, cap, add)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    table(figures)


def table(figures):
    """Each figure's median and range over the rounds."""
    width = max(len(name) for name in figures)
    print(f"{'figure':<{width}}  {'median':>10}  {'range':>21}")
    for name, values in figures.items():
        print(f"{name:<{width}}  {statistics.median(values):>10.3f}  {min(values):>10.3f} - {max(values):<10.3f}")


if __name__ == "__main__":
    main()
