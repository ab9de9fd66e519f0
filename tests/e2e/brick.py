#!/usr/bin/env python3
"""A stand-in RCX brick behind a serial IR tower, for end-to-end tests.

Usage: brick.py TOWER COPY CAPTURE SECONDS

TOWER is the pty the PC tool talks to (the tower's side). Every request that
comes in is echoed back at once (a serial tower hears its own transmission)
and answered with a well-formed reply: the complemented opcode and the reply
data the protocol gives that request (versions, battery, status 0, ...). Every
byte of both directions as it would be on the infrared line - the request,
then the reply, no echo - is written to the pty COPY (where a monitor listens)
and appended to the file CAPTURE. Ends after SECONDS of quiet."""
import os
import select
import sys
import time

REPLY_DATA = {  # by the request's first toggle form
    0x12: bytes([0x2A, 0x00]),                                       # Get value: 42
    0x15: bytes([0x00, 0x03, 0x00, 0x01, 0x00, 0x03, 0x00, 0x09]),   # Get versions: ROM 3.1, firmware 3.9
    0x20: bytes(188),                                                 # Get memory map
    0x25: b"\x00", 0x35: b"\x00", 0x45: b"\x00", 0x75: b"\x00",      # status: ok
    0x30: bytes([0x28, 0x23]),                                        # Get battery power: 9000 mV
    0xA5: b"Just a bit off the block!",
}
NO_REPLY = {0xD2, 0xF7}


def packet(op, data):
    out = bytearray([0x55, 0xFF, 0x00, op, op ^ 0xFF])
    for d in data:
        out += bytes([d, d ^ 0xFF])
    s = (op + sum(data)) & 0xFF
    return bytes(out + bytes([s, s ^ 0xFF]))


def request_length(buf):
    """Bytes of the request that starts buf (header included), or None if
    more are needed to tell."""
    if len(buf) < 5:
        return None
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


def main():
    tower = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
    copy = os.open(sys.argv[2], os.O_WRONLY | os.O_NOCTTY)
    capture = open(sys.argv[3], "ab")
    quiet = float(sys.argv[4])
    buf = bytearray()
    last = time.monotonic()
    while time.monotonic() - last < quiet:
        ready, _, _ = select.select([tower], [], [], 0.1)
        if not ready:
            continue
        buf += os.read(tower, 4096)
        last = time.monotonic()
        while True:
            start = buf.find(b"\x55\xff\x00")
            if start < 0:
                break
            del buf[:start]
            length = request_length(buf)
            if length is None or len(buf) < length:
                break
            request = bytes(buf[:length])
            del buf[:length]
            op = request[3]
            os.write(tower, request)  # the tower's echo
            out = request
            if op not in NO_REPLY:
                out += packet(op ^ 0xFF, REPLY_DATA.get(op & 0xF7, b""))
                os.write(tower, out[len(request):])
            os.write(copy, out)
            capture.write(out)
            capture.flush()


if __name__ == "__main__":
    main()
