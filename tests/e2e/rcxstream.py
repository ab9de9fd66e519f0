#!/usr/bin/env python3
"""RCX traffic with faults as a pcapng capture, and what the protocol view
names in it, for end-to-end tests.

Usage: rcxstream.py write CAPTURE
       rcxstream.py cases PROTOCOL-LINES
       rcxstream.py ports CAPTURE

write: a capture of one port (COM1, link type 147) that begins with the
table CASES below, each after a pause, then a seeded stream of random
exchanges (requests of every kind, their replies, set-messages, transfer
blocks, noise) with random faults: a byte lost, a bit flipped, the 0x55
lost, a data pair more or fewer, a wrong checksum, a retry, a pause within
a packet. The bytes go at 2400 bit/s 8O1 in capture packets of 1 to 16
bytes; a pause is half a second, well past the view's pause rule, and
two packets with the same opcode byte are never between 1.5 and 2.5 s
apart, so the retry rule never hangs on a hundredth. No byte is one that
begins a brickOS or leJOS packet (F0 F1 F8 F9): the stream is the standard
protocol's, and brickOS has captures of its own (brickos.sh).

ports: a capture of two ports, COM1 and COM2, a second apart: an Alive
on COM1, a Get value on COM2, the Alive again on COM1.

cases: the lines of `--plain --protocol` begin with what the table says of
its cases: requests and replies by name, with the bytes they have more or
fewer than their opcode takes; damaged frames with what is wrong;
set-messages by their line."""
import random
import re
import struct
import sys

from brick import REPLY_DATA, packet

CHARACTER_NS = 11 * 10**9 // 2400
PAUSE_NS = 5 * 10**8


OTHER_HEADERS = {0xF0, 0xF1, 0xF8, 0xF9}


def clean(p):
    """Whether `p` holds no byte that begins a brickOS or leJOS packet."""
    return not OTHER_HEADERS & set(p)


def damaged(op, data):
    """A request whose checksum is wrong."""
    p = bytearray(packet(op, data))
    p[-2] ^= 0x01
    p[-1] ^= 0x01
    return bytes(p)


def without(p, index):
    return p[:index] + p[index + 1:]


PAUSE = None  # in a case: the line is quiet here
# Each case: the line (bytes, with pauses), and the names the protocol view
# gives it.
CASES = [
    ([packet(0x51, [3, 4]), packet(0xAE, [])],
     ["Request $51 Play sound / 1 byte more than it takes", "Reply $AE Play sound"]),
    ([packet(0x12, [0x34]), packet(0xED, [0x2A, 0])],
     ["Request $12 Get value / 1 byte fewer than it takes", "Reply $ED Get value"]),
    ([damaged(0x13, [1, 2, 3]), packet(0xEC, [])],
     ["Damaged: checksum 18, expected 19", "Reply $EC Set motor power"]),
    ([without(packet(0x14, [0, 1, 2, 3]), 8), packet(0xEB, [])],
     ["Damaged: pair 3 (01 02) is no complement pair", "Noise", "Reply $EB Set variable"]),
    ([packet(0x10, []), packet(0x10, []), packet(0xEF, []), packet(0xEF, [])],
     ["Request $10 Alive", "Request $10 Alive (repeated)", "Reply $EF Alive", "Reply $EF Alive"]),
    ([packet(0x30, [])[1:], packet(0xCF, [0x28, 0x23])],
     ["Request $30 Get battery power", "Reply $CF Get battery power"]),
    ([bytes([0x12, 0x34]), packet(0xF7, [0x0D])],
     ["Noise", "Message from Slave: $0D -> Sensor S1 = 1, S2 = 0, S3 = 1."]),
    ([packet(0x21, [0x81])[:6], PAUSE, packet(0x21, [0x81])],
     ["Damaged: cut short after 6 of 9 bytes", "Request $21 Set motor on/off"]),
    ([packet(0x01, [1])], ["Request $01 unknown"]),
    ([packet(0x45, [1, 0, 3, 0, 9, 8, 5, 22]), packet(0xBA, [0])],
     ["Request $45 Transfer data", "Reply $BA Transfer data"]),
]

# Known opcodes (first toggle forms) with their data bytes, for the stream.
REQUESTS = {0x10: 0, 0x12: 2, 0x13: 3, 0x14: 4, 0x15: 5, 0x20: 0, 0x21: 1, 0x22: 2, 0x23: 3, 0x25: 5,
            0x30: 0, 0x31: 1, 0x42: 2, 0x51: 1, 0x61: 1, 0x71: 1, 0x90: 0, 0xA5: 5, 0xE1: 1, 0x63: 3,
            0xA4: 4, 0xD2: 2, 0x02: 2}
NO_REPLY = {0xD2}


class Line:
    """The capture being written: bytes at line pace, pauses, and the time
    each opcode byte last ended a packet."""

    def __init__(self):
        self.time = 1_700_000_000 * 10**9
        self.chunks = []  # (time of the last byte, bytes)
        self.ended = {}
        self.rng = random.Random(26)

    def pause(self):
        self.time += PAUSE_NS

    def send(self, data):
        at = 0
        while at < len(data):
            n = self.rng.randint(1, 16)
            self.time += CHARACTER_NS * len(data[at:at + n])
            self.chunks.append((self.time, data[at:at + n]))
            at += n

    def packet(self, data, op=None):
        """A packet with opcode `op` (or what is left of it): clear of the
        retry rule's edge."""
        op = data[3] if op is None else op
        end = self.time + CHARACTER_NS * len(data)
        last = self.ended.get(op)
        if last is not None and 15 * 10**8 <= end - last <= 26 * 10**8:
            self.time += last + 26 * 10**8 - end
        self.send(data)
        self.ended[op] = self.time

    def capture(self, ports=(b"COM1",)):
        def block(kind, body):
            body += b"\0" * (-len(body) % 4)
            return struct.pack("<II", kind, len(body) + 12) + body + struct.pack("<I", len(body) + 12)

        def option(code, value):
            return struct.pack("<HH", code, len(value)) + value + b"\0" * (-len(value) % 4)

        out = block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1))
        for port in ports:
            out += block(1, struct.pack("<HHI", 147, 0, 0) + option(2, port) + option(9, b"\x09") + option(0, b""))
        for time, data, *on in self.chunks:
            interface = on[0] if on else 0
            out += block(6, struct.pack("<IIIII", interface, time >> 32, time & 0xFFFFFFFF, len(data), len(data)) + data)
        return out


def reply_to(op, data):
    base = op & 0xF7
    if base == 0x63:
        return bytes(data[2])
    if base == 0xA4:
        return bytes(3 * (data[2] | data[3] << 8))
    return REPLY_DATA.get(base, b"")


def faulty(rng, p):
    """`p` with one fault, or as it is."""
    while True:
        f = fault(rng, p)
        if clean(f):
            return f


def fault(rng, p):
    kind = rng.randrange(10)  # half of them sound
    p = bytearray(p)
    if kind == 0:
        del p[rng.randrange(len(p))]
    elif kind == 1:
        p[rng.randrange(len(p))] ^= 1 << rng.randrange(8)
    elif kind == 2:
        del p[0]
    elif kind == 3:
        p[-2] ^= 0x10
        p[-1] ^= 0x10
    elif kind == 4 and len(p) > 7:
        d = [p[k] for k in range(5, len(p) - 2, 2)]  # a data pair more or fewer, summed anew
        p = bytearray(packet(p[3], (d + [rng.randrange(256)]) if rng.random() < 0.5 else d[:-1]))
    return bytes(p)


def exchange(rng):
    """A request (either toggle form) with data and its reply, both clean."""
    while True:
        op = rng.choice(list(REQUESTS))
        if op != 0xD2:
            op |= rng.choice([0, 8])
        data = [rng.randrange(4) for _ in range(REQUESTS[op & 0xF7])]
        reply = packet(op ^ 0xFF, list(reply_to(op, data))) if op & 0xF7 not in NO_REPLY else b""
        if clean(packet(op, data)) and clean(reply):
            return op, packet(op, data), reply


def block(rng):
    """A transfer-data block of random bytes, and its reply, both clean."""
    while True:
        size = rng.choice([3, 20, 200, 300])
        payload = [rng.randrange(256) for _ in range(size)]
        op = 0x45 | rng.choice([0, 8])
        request = packet(op, [1, 0, size & 0xFF, size >> 8] + payload + [sum(payload) & 0xFF])
        if clean(request):
            return op, request, packet(op ^ 0xFF, [0])


def stream(line):
    rng = line.rng
    for _ in range(300):
        kind = rng.randrange(10)
        if kind == 0:  # noise that holds no header
            line.send(bytes(rng.choice([0x01, 0x12, 0x34, 0x80, 0xAA, 0xFE]) for _ in range(rng.randint(1, 5))))
        elif kind == 1:
            line.packet(faulty(rng, packet(0xF7, [rng.choice([0x0D, 0x97, 0x40, 0x09])])), 0xF7)
        elif kind == 2:
            op, request, reply = block(rng)
            line.packet(faulty(rng, request), op)
            line.packet(faulty(rng, reply), op ^ 0xFF)
        else:
            op, request, reply = exchange(rng)
            for _ in range(2 if rng.random() < 0.1 else 1):  # a retry
                line.packet(faulty(rng, request) if rng.random() < 0.3 else request, op)
            if reply:
                line.packet(faulty(rng, reply) if rng.random() < 0.3 else reply, op ^ 0xFF)
        if rng.random() < 0.2:  # cut short by a pause
            p = packet(0x13, [1, 2, 3])
            line.packet(p[:rng.randint(1, len(p) - 1)], 0x13)
            line.pause()
        if rng.random() < 0.5:
            line.pause()


def write(path):
    line = Line()
    for parts, _ in CASES:
        for part in parts:
            assert part is PAUSE or clean(part), part
            if part is PAUSE:
                line.pause()
            elif part[0] == 0x55:
                line.packet(part)
            else:
                line.send(part)
        line.pause()
    stream(line)
    line.packet(packet(0x10, []))  # the end: nothing open
    with open(path, "wb") as out:
        out.write(line.capture())


def key(line):
    """What the comparison holds of a packet's line (see the module's text),
    or None for a line of the view that names no packet."""
    if line.startswith(("Request $", "Reply $")):
        more = re.search(r"\d+ bytes? (more|fewer) than it takes", line)
        return line.split(":")[0] + (" / " + more.group(0) if more else "")
    if re.match(r"Damaged: (checksum|pair|cut short) ", line):
        return ": ".join(line.split(": ")[:2])
    if line.startswith(("Noise: ", "Keep-alive: ", "Tower wake-up: ")):
        return line.split(":")[0]
    if line.startswith(("Message from ", "Fehler in Message")):
        return line
    return None


def cases(protocol):
    view = [key(l) for l in open(protocol).read().splitlines() if key(l)]
    expected = [k for _, keys in CASES for k in keys]
    if view[:len(expected)] != expected:
        sys.exit("the cases give %s, not %s" % (view[:len(expected)], expected))


def ports(path):
    line = Line()
    for interface, data in ((0, packet(0x10, [])), (1, packet(0x12, [0, 3])), (0, packet(0x10, []))):
        line.time += 10**9
        line.chunks.append((line.time, data, interface))
    with open(path, "wb") as out:
        out.write(line.capture((b"COM1", b"COM2")))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    elif sys.argv[1] == "ports":
        ports(sys.argv[2])
    else:
        cases(sys.argv[2])
