"""Captures of infrared light made from known bytes, as the tools write them.

light.py KIND OUT [options] SEGMENT...

KIND is mode2 (LIRC's mode2 text), flipper (a Flipper Zero's .ir file) or
vcd (a logic analyser's trace, for sigrok-cli to turn into a .sr). SEGMENT
is RATE,FORMAT,HEX (2400,8O1,55FF00...): bytes sent back to back as a UART
set to that line sends them; segments follow each other after a pause.
Options: --stretch X (each mark ends X of a bit late, the darkness after it
as much shorter), --scale S (every bit S times its length), --carrier HZ
(the carrier's own cycles instead of marks), --signals (flipper: each
segment a signal of its own), --channel N (vcd: the light on DN, other
bytes on the channels below it), --pause SECONDS.
"""
import argparse

p = argparse.ArgumentParser()
p.add_argument("kind", choices=["mode2", "flipper", "vcd"])
p.add_argument("out")
p.add_argument("segments", nargs="+")
p.add_argument("--stretch", type=float, default=0.0)
p.add_argument("--scale", type=float, default=1.0)
p.add_argument("--carrier", type=int, default=0)
p.add_argument("--signals", action="store_true")
p.add_argument("--channel", type=int, default=0)
p.add_argument("--pause", type=float, default=0.5)
a = p.parse_args()


def levels(rate, fmt, data):
    """The line's level in each bit time: start 0, data LSB first, parity, stop 1."""
    bits, parity, stops = int(fmt[0]), fmt[1], int(fmt[2])
    out = []
    for b in data:
        ones = bin(b & ((1 << bits) - 1)).count("1")
        out.append(0)
        out += [(b >> i) & 1 for i in range(bits)]
        if parity in "OE":
            out.append(1 if (ones % 2 == 0) == (parity == "O") else 0)
        out += [1] * stops
    return out


def edges(segment, at):
    """(time in ns, lit) changes of one segment starting at `at`; its end."""
    rate, fmt, hexdata = segment.split(",")
    bit = 1e9 / int(rate) * a.scale
    lv = levels(int(rate), fmt, bytes.fromhex(hexdata))
    out = []
    for i, level in enumerate(lv):
        lit = level == 0
        was = i > 0 and lv[i - 1] == 0
        if lit != was:
            t = at + i * bit + (a.stretch * bit if not lit else 0)
            out.append((round(t), lit))
    end = at + len(lv) * bit
    if lv[-1] == 0:
        out.append((round(end + a.stretch * bit), False))
    return out, end


signals, at = [], 0.0
for s in a.segments:
    e, end = edges(s, at if a.signals else at)
    signals.append(e)
    at = end + a.pause * 1e9


def durations(e):
    """Mark and space lengths in µs, starting with a mark; with --carrier a
    mark is the carrier's cycles (half of each period light)."""
    runs = []  # [lit, µs]
    def add(lit, us):
        if runs and runs[-1][0] == lit:
            runs[-1][1] += us
        else:
            runs.append([lit, us])
    for (t0, lit), (t1, _) in zip(e, e[1:]):
        if lit and a.carrier:
            period, c, end = 1e6 / a.carrier, t0 / 1000, t1 / 1000
            while c < end:
                on = min(c + period / 2, end)
                add(True, on - c)
                add(False, min(c + period, end) - on)
                c += period
        else:
            add(lit, (t1 - t0) / 1000)
    # Each edge rounded on its own: the rounding never adds up.
    out, at = [], 0.0
    for lit, us in runs:
        out.append(round(at + us) - round(at))
        at += us
    return [max(1, d) for d in out]


with open(a.out, "w") as f:
    if a.kind == "mode2":
        f.write("Using driver default on device /dev/lirc0\nTrying device: /dev/lirc0\nspace 16777215\n")
        last = None
        for e in signals:
            if last is not None:
                f.write("timeout 125000\nspace %d\n" % round((e[0][0] - last) / 1000))
            for i, d in enumerate(durations(e)):
                f.write(("pulse %d\n" if i % 2 == 0 else "space %d\n") % d)
            last = e[-1][0]
    elif a.kind == "flipper":
        f.write("Filetype: IR signals file\nVersion: 1\n")
        groups = signals if a.signals else [sum(signals, [])]
        for n, e in enumerate(groups):
            d = durations(e)
            f.write("#\nname: Part_%d\ntype: raw\nfrequency: 38000\nduty_cycle: 0.330000\ndata: %s\n"
                    % (n + 1, " ".join(map(str, d))))
    else:
        # 1 µs a step: sigrok-cli makes it a 1 MHz capture. The channels
        # below the light carry other bytes, so choosing the wrong one shows.
        names = [chr(33 + i) for i in range(a.channel + 1)]
        f.write("$timescale 1 us $end\n$scope module rcx $end\n")
        for i, n in enumerate(names):
            f.write("$var wire 1 %s D%d $end\n" % (n, i))
        f.write("$upscope $end\n$enddefinitions $end\n#0\n" + "".join("1%s\n" % n for n in names))
        changes = {}
        for e in signals:
            t = e[0][0] / 1000
            for d_i, d in enumerate(durations(e)):
                changes.setdefault(round(t), []).append(("0" if d_i % 2 == 0 else "1") + names[-1])
                t += d
            changes.setdefault(round(t), []).append("1" + names[-1])
        for i in range(a.channel):
            for k, (t, lit) in enumerate(edges("2400,8O1,AA55", 0)[0]):
                changes.setdefault(round(t / 1000), []).append(("0" if lit else "1") + names[i])
        end = max(changes) + 5000
        for t in sorted(changes):
            f.write("#%d\n%s\n" % (t, "\n".join(changes[t])))
        f.write("#%d\n" % end)
