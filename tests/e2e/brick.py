#!/usr/bin/env python3
"""A stand-in RCX brick behind a serial IR tower, for end-to-end tests.

Usage: brick.py TOWER COPY CAPTURE SECONDS [RATE [TOOL MONITOR]]

TOWER is the pty the PC tool talks to (the tower's side). Every byte that
comes in is echoed back at once (a serial tower hears its own transmission),
whether it belongs to a packet or not (a tool's keep-alive 0xFF, a tower
wake-up); a reply waits while the tool still sends, so that the echo of all
it sent comes first, as on a half-duplex line. The brick answers two kinds
of packets:
- a standard request (55 FF 00, complements) with a well-formed reply: the
  complemented opcode and the reply data the protocol gives that request
  (versions, battery, status 0, the entries of a small datalog, ...), as
  the LEGO firmware does;
- a CyberMaster request (the same behind FE 00 00 FF) with the reply after a
  single FF, and a Spybotics request (98, opcode, data, a check that makes
  every byte add to 0, no complements) with 98, ~op, the data and the check;
- a brickOS LNP addressing packet to its program loader (port 0 of host 0)
  with an acknowledge to the sender, as brickOS does: create is acknowledged
  with the addresses of the program's text, data and bss.
Once it has answered Unlock firmware after a firmware of at most 256 bytes
it runs the fast download's helper ("nub", as nqc -firmfast and firmdl3
load it): it also answers fast packets (FF, opcode, data, one sum; no
complements) with fast replies (55 FF 00, the complemented opcode, the
data, one sum; Unlock firmware's reply keeps the opcode's complement byte
after it, outside the sum), until the fast Unlock firmware starts the
firmware.
Every byte of both directions as it would be on the infrared line - what the
host sent, then the reply, no echo - is written to the pty COPY (where a
monitor listens; with RATE at the pace of RATE bit/s 8O1, while the brick
goes on answering) and appended to the file CAPTURE. A standard request is
framed as a lenient brick would: any well-formed frame is answered, also one
whose length is not its opcode's. Prints "ready" once it listens. Ends
after SECONDS of quiet, or when stopped (SIGTERM) once its tool has ended,
and then once COPY has all.

With TOOL and MONITOR (the ttys the tool and the monitor program, or
descriptors open on them) the brick sits on a line of bits (irline.py):
each side sends at the rate and format its tty is set to, and each receiver
takes what its UART would - the brick at 2400 8O1, the tool at its own
settings, the monitor at its UART's; while the helper runs the brick
listens at 4800 8N1. Each change of the monitor's line is printed, also
once more at the end: "monitor 4800 N 1". It answers only once
the monitor's copy has the request, and the tool gets the reply only once
the copy has that: the tool keeps the line's pace as the monitor sees it."""
import os
import queue
import select
import signal
import sys
import threading
import time

import irline

REPLY_DATA = {  # by the request's first toggle form
    0x12: bytes([0x2A, 0x00]),                                       # Get value: 42
    0x15: bytes([0x00, 0x03, 0x00, 0x01, 0x00, 0x03, 0x00, 0x09]),   # Get versions: ROM 3.1, firmware 3.9
    0x20: bytes(188),                                                 # Get memory map
    0x25: b"\x00", 0x35: b"\x00", 0x45: b"\x00", 0x75: b"\x00",      # status: ok
    0x30: bytes([0x28, 0x23]),                                        # Get battery power: 9000 mV
    0xA5: b"Just a bit off the block!",
    0x63: b"\x07",                                                  # Poll memory (of one byte)
}
NO_REPLY = {0xD2, 0xF7}
# The datalog it holds, (type byte, value) per entry: entry 0 counts the
# entries in use, itself included; then variable 0, timer 0, sensor 1 and the
# watch (10:15), in turn.
DATALOG = [(0xFF, 13)] + [((0x00, 7), (0x20, 150), (0x40, 512), (0x80, 615))[i % 4] for i in range(12)]
HELPER = 256         # the largest firmware taken for a fast download's helper
FOLLOW = 0.1         # s: the least the tools leave before their first fast byte
LOADER = 0x00        # host 0, port 0: brickOS's program loader
TEXT_AT = 0xB000     # where the loader puts a program's text
CREATE, DATA = 2, 4


def fast_packet(op, data):
    """A fast reply: no complements, the Unlock firmware reply keeps ~op's
    complement, outside the sum."""
    extra = bytes([op ^ 0xFF]) if op ^ 0xFF in (0xA5, 0xAD) else b""
    return b"\x55\xff\x00" + bytes([op]) + extra + bytes(data) + bytes([(op + sum(data)) & 0xFF])


def spybotics_packet(op, data):
    body = bytes([0x98, op]) + bytes(data)
    return body + bytes([-sum(body) & 0xFF])


def fast_length(buf):
    """Bytes of the fast (or Spybotics) request that starts buf, or None if
    more are needed to tell."""
    if len(buf) < 2:
        return None
    op = buf[1]
    n = op & 7
    n = n if n < 6 else n - 6
    if op & 0xF7 == 0x45:
        if len(buf) < 6:
            return None
        n = 5 + (buf[4] | buf[5] << 8)
    return 3 + n


def packet(op, data):
    out = bytearray([0x55, 0xFF, 0x00, op, op ^ 0xFF])
    for d in data:
        out += bytes([d, d ^ 0xFF])
    s = (op + sum(data)) & 0xFF
    return bytes(out + bytes([s, s ^ 0xFF]))


def lnp(dest, src, data):
    body = bytes([0xF1, len(data) + 2, dest, src]) + bytes(data)
    return body + bytes([(0xFF + sum(body)) & 0xFF])


def rule_length(buf):
    """Bytes of the standard request that starts buf by its opcode's length
    rule, or None if more are needed to tell."""
    op = buf[3]
    n = op & 7
    n = n if n < 6 else (0 if n == 6 else 1)
    if op == 0xD2:
        n = 2
    if op & 0xF7 == 0x45:
        if len(buf) < 13:
            return None
        n = 5 + (buf[9] | buf[11] << 8)
    return 7 + 2 * n


def fits(buf, end):
    """Whether the pair that ends at `end` is the checksum of the frame."""
    return (buf[3] + sum(buf[5:end - 2:2])) & 0xFF == buf[end - 2]


def request_length(buf, quiet):
    """Bytes of the standard request that starts buf (header included), None
    if more are needed to tell, 0 if buf starts no request. Like a lenient
    brick it answers any well-formed frame, also one whose length is not its
    opcode's: past the rule the first pair that fits as the checksum ends
    it; a chain that ends short of the rule with a fitting pair is a request
    when it breaks or the line is quiet. A chain that breaks without a
    fitting pair starts no request."""
    rule = rule_length(buf) if len(buf) >= 5 else None
    if rule is None:
        return None
    if len(buf) >= rule and fits(buf, rule):
        return rule
    end = 5
    while end + 2 <= len(buf) and buf[end] ^ buf[end + 1] == 0xFF:
        end += 2
        if end > rule and fits(buf, end):
            return end
    whole = end > 5 and fits(buf, end)
    if end + 2 <= len(buf):  # the chain broke
        return end if whole else 0
    return end if quiet and whole else None


def standard_reply(request, make=packet):
    op = request[3]
    if op in NO_REPLY:
        return b""
    data = REPLY_DATA.get(op & 0xF7, b"")
    if op & 0xF7 == 0xA4 and len(request) >= 15:  # Upload datalog: first entry, count
        first, count = request[5] | request[7] << 8, request[9] | request[11] << 8
        data = b"".join(bytes([kind, value & 0xFF, value >> 8]) for kind, value in DATALOG[first:first + count])
    return make(op ^ 0xFF, data)


def fast_reply(request):
    """The reply to a fast request: its opcode where a standard one has it."""
    if (request[1] + sum(request[2:-1])) & 0xFF != request[-1]:
        return b""
    return standard_reply(b"\x55\xff\x00" + request[1:2], fast_packet)


class Helper:
    """A fast download's helper: loaded by a small firmware download, it
    runs once unlocked, until the fast Unlock firmware starts the firmware."""

    def __init__(self):
        self.size = 0
        self.runs = False

    def request(self, op, length):
        """A request was answered: `length` its block's data bytes."""
        op &= 0xF7
        if op == 0x75:
            self.size = 0
        elif op == 0x45:
            self.size += length
        elif op == 0xA5:
            self.runs = not self.runs and self.size <= HELPER


def answered(request, helper):
    """The helper's view of a request the brick answered."""
    if request[:1] == b"\xff":
        helper.request(request[1], len(request) - 8 if request[1] & 0xF7 == 0x45 else 0)
    elif request[:1] == b"\x55" and len(request) >= 5:
        helper.request(request[3], (len(request) - 7) // 2 - 5 if request[3] & 0xF7 == 0x45 else 0)


def loader_reply(frame):
    """The acknowledge of a loader command in an LNP packet (or nothing)."""
    if frame[0] != 0xF1 or frame[1] < 3 or frame[2] != LOADER:
        return b""
    if (0xFF + sum(frame[:-1])) & 0xFF != frame[-1]:
        return b""  # a damaged packet gets no answer
    src, command = frame[3], frame[4:-1]
    ack = [0]
    if command[0] == CREATE and len(command) >= 8:
        text, data = command[2] << 8 | command[3], command[4] << 8 | command[5]
        ack = [0, command[1]]
        for address in (TEXT_AT, TEXT_AT + text, TEXT_AT + text + data):
            ack += [address >> 8, address & 0xFF]
    return lnp(src, LOADER, ack)


def next_packet(buf, quiet, fast=False):
    """(bytes of the packet at the start of buf, its reply), None when more
    bytes are needed, or (b"", b"") when buf[0] starts no packet. `quiet`:
    no more bytes came for a while; `fast`: the helper runs."""
    if fast and buf[0] == 0xFF:
        length = fast_length(buf)
        if length is None or len(buf) < length:
            return (b"", b"") if quiet else None
        return bytes(buf[:length]), fast_reply(bytes(buf[:length]))
    if buf[0] == 0x55:
        if len(buf) < 3:
            return None
        if buf[1:3] != b"\xff\x00":
            return b"", b""
        length = request_length(buf, quiet)
        if length == 0:
            return b"", b""
        if length is None:
            return None
        return bytes(buf[:length]), standard_reply(buf[:length])
    if buf[0] == 0xFE:  # CyberMaster: the standard frame behind its own header
        if len(buf) < 4:
            return None
        if buf[1:4] != b"\x00\x00\xff":
            return b"", b""
        found = next_packet(b"\x55\xff\x00" + bytes(buf[4:]), quiet)
        if not found or not found[0]:
            return found
        return bytes(buf[:len(found[0]) + 1]), b"\xff" + found[1][3:] if found[1] else b""
    if buf[0] == 0x98:  # Spybotics
        length = fast_length(buf)
        if length is None or len(buf) < length:
            return None
        if sum(buf[:length]) & 0xFF:
            return b"", b""
        reply = standard_reply(b"\x55\xff\x00" + bytes(buf[1:2]), spybotics_packet)
        return bytes(buf[:length]), reply
    if buf[0] in (0xF0, 0xF1):
        if len(buf) < 2 or len(buf) < buf[1] + 3:
            return None
        frame = bytes(buf[:buf[1] + 3])
        return frame, loader_reply(frame)
    return b"", b""


class Copy(threading.Thread):
    """The infrared line as a receiver hears it: the bytes go to COPY a few
    at a time at the pace of `rate` bit/s, or at once without a rate."""
    PIECE = 8

    def __init__(self, path, rate, monitor=None):
        super().__init__(daemon=True)
        self.fd = os.open(path, os.O_WRONLY | os.O_NOCTTY)
        self.rate = rate
        self.monitor = monitor  # a descriptor on the monitor's tty: its UART's line
        self.seen = None        # the monitor's line as last printed
        self.queue = queue.Queue()
        self.start()

    def settled(self, sender):
        """The monitor's line for bytes at `sender`'s: once it has read what
        came before, it has as long as the tools leave between the helper's
        last reply and the first fast byte to take the sender's line (a busy
        machine may keep it from the bytes, never from that time)."""
        while irline.unread(self.monitor):
            time.sleep(0.005)
        end = time.monotonic() + FOLLOW
        while not irline.agree(sender, self.receiver()) and time.monotonic() < end:
            time.sleep(0.005)
        return self.receiver()

    def receiver(self):
        """The monitor's line now, printed when it changed."""
        line = irline.of_tty(self.monitor)
        if line != self.seen:
            print("monitor", *line, flush=True)
            self.seen = line
        return line

    def run(self):
        while True:
            data, sender = self.queue.get()
            if self.monitor is not None:
                data = irline.received(data, sender, self.settled(sender))
            step = self.PIECE if self.rate else len(data)
            for i in range(0, len(data), step):
                os.write(self.fd, data[i:i + step])
                if self.rate:
                    time.sleep(len(data[i:i + step]) * 11 / self.rate)
            self.queue.task_done()


def main():
    tower = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
    on_line = len(sys.argv) > 7
    tool = irline.open_tty(sys.argv[6]) if on_line else None
    copy = Copy(sys.argv[2], int(sys.argv[5]) if len(sys.argv) > 5 else 0,
                irline.open_tty(sys.argv[7]) if on_line else None)
    helper = Helper()
    capture = open(sys.argv[3], "ab")
    quiet = float(sys.argv[4])
    buf = bytearray()
    last = time.monotonic()
    stopped = []
    signal.signal(signal.SIGTERM, lambda *_: stopped.append(True))
    print("ready", flush=True)

    def line(data, sender):  # onto the infrared line: the monitor's copy and the capture
        copy.queue.put((data, sender))
        capture.write(data)
        capture.flush()
        if on_line:
            copy.queue.join()

    def tool_line():
        return irline.of_tty(tool, parity_known=False) if on_line else irline.STANDARD

    def brick_line():
        return irline.FAST if on_line and helper.runs else irline.STANDARD

    while time.monotonic() - last < quiet and not stopped:
        ready, _, _ = select.select([tower], [], [], 0.1)
        if ready:
            sent = os.read(tower, 4096)
            last = time.monotonic()
            sender = tool_line()
            line(sent, sender)
            os.write(tower, sent)  # the tower's echo
            buf += irline.received(sent, sender, brick_line())
        while buf:
            found = next_packet(buf, not ready, helper.runs)
            if found is None:
                break
            request, reply = found
            # The line is half duplex: while the PC still sends (more than
            # the request came, or waits), the brick keeps its reply, so
            # that the tower's echo of all the PC sent comes first, as a
            # tower that hears its own transmission gives it.
            if reply and ready and (len(buf) > len(request) or select.select([tower], [], [], 0)[0]):
                break
            del buf[:max(len(request), 1)]  # a byte that starts no packet is dropped
            if reply:
                line(reply, brick_line())
                os.write(tower, irline.received(reply, brick_line(), tool_line()))
                answered(request, helper)
    copy.queue.join()
    if on_line:
        copy.receiver()


if __name__ == "__main__":
    main()
