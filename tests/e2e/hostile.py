#!/usr/bin/env python3
"""A stand-in serial port server on a loopback address, for end-to-end tests.

Usage: hostile.py MODE HOST PORT [RECEIVED]

Listens on HOST:PORT (PORT 0: any free port); prints the port once it
listens. Every connection gets, by MODE:
  sb      an IAC SB that never ends: zeros without end
  nop     telnet NOPs without end
  iaciac  doubled 0xFF without end (data bytes, as fast as they go)
  quiet   one RCX set-message as data once the client has set its line
          up (its SET-BAUDRATE came), then nothing
Whatever the client sends is taken apart as telnet; its data bytes (no
commands) are appended to the file RECEIVED, if given; RECEIVED.sent is
made once the set-message is sent."""
import socket
import sys
import threading

IAC, SB, SE, NOP = 255, 250, 240, 241
START = {"sb": bytes([IAC, SB, 44])}
CHUNK = 1 << 20
FLOODS = {"sb": bytes(CHUNK), "nop": bytes([IAC, NOP]) * (CHUNK // 2), "iaciac": bytes([IAC, IAC]) * (CHUNK // 2)}
MASTER = bytes([0x55, 0xFF, 0x00, 0xF7, 0x08, 0x97, 0x68, 0x8E, 0x71])
SET_BAUDRATE = bytes([IAC, SB, 44, 1])  # RFC 2217, from the client


def data_bytes(stream):
    """The data in a telnet stream: commands, options and subnegotiations left out."""
    out, i = bytearray(), 0
    while i < len(stream):
        c = stream[i]
        if c != IAC:
            out.append(c)
            i += 1
        elif i + 1 < len(stream) and stream[i + 1] == IAC:
            out.append(IAC)
            i += 2
        elif i + 1 < len(stream) and stream[i + 1] == SB:
            end = stream.find(bytes([IAC, SE]), i)
            i = len(stream) if end < 0 else end + 2
        else:
            i += 3 if i + 1 < len(stream) and 251 <= stream[i + 1] <= 254 else 2
    return bytes(out)


def serve(conn, mode, received):
    try:
        if mode == "quiet":
            stream = b""
            while SET_BAUDRATE not in stream and (chunk := conn.recv(65536)):
                stream += chunk
            conn.sendall(MASTER.replace(b"\xff", b"\xff\xff"))  # a data 0xFF doubled
            if received:
                open(received + ".sent", "w").close()
            while chunk := conn.recv(65536):
                stream += chunk
            if received:
                with open(received, "ab") as f:
                    f.write(data_bytes(stream))
            return
        conn.sendall(START.get(mode, b""))
        while True:
            conn.sendall(FLOODS[mode])
    except OSError:
        pass
    finally:
        conn.close()


def main():
    mode, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    received = sys.argv[4] if len(sys.argv) > 4 else None
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    server = socket.socket(family, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, port))
    server.listen()
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, mode, received), daemon=True).start()


if __name__ == "__main__":
    main()
