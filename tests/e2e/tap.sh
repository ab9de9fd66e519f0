#!/usr/bin/env bash
# One tower, one PC: nqc and dll talk through the monitor's --tap to a
# stand-in brick behind a pty "tower" (brick.py: echoes every byte, answers
# as a brick), and the monitor shows both directions. nqc's download
# succeeds and its listing is nqc -L's; every request is followed by the
# tower's echo, named once, and the brick's reply; dll works twice through
# the same tap (the tap's side gets its first settings back when a tool
# lets go: a pty keeps PARODD without PARENB, which brickOS refuses), and
# firmdl3 loads brickOS in its fast mode, the device following its rates; a
# tool of the test's own sets 4800 8N2, read back from the device's end, and
# sends a request and its opcode's complement in one go: both are the PC's
# requests. The capture has one interface a side, and its replay gives the
# live lines again. --tap tcp:PORT serves two clients as an IR server does;
# on the simulated bricks a tool hears their messages.
source "$(dirname "$0")/lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)
for tool in nqc dll firmdl3 tshark; do
  command -v $tool >/dev/null || { echo "tap: $tool is missing"; exit 1; }
done

pty_pair monitor rcx
# The device's end, held from before the monitor takes it for exclusive use:
# its settings are read through it.
exec {device}<>"$WORK/monitor"
device_line() { python3 "$HERE/ttyline.py" "$device"; }
# The device has the program's line, 2400 8O1 (a pty keeps PARODD alone).
back() { [ "$(device_line)" = "2400 0 1 0 0 1" ]; }
python3 "$HERE/brick.py" "$WORK/rcx" /dev/null "$WORK/line.bin" $HANG > "$WORK/brick.out" & brick=$!
within $HANG grep -q ready "$WORK/brick.out" || fail "the stand-in brick did not start"
"$BIN" --plain --protocol --com1 "$WORK/monitor" --tap "$WORK/tap" --record "$WORK/tap.pcapng" \
  > "$WORK/live.txt" 2> "$WORK/err" & PLAIN_PID=$!
wait_opened
[ -L "$WORK/tap" ] || fail "no link at the tap's path"

tool() {  # TOOL ARGUMENT...: it must succeed
  (cd "$WORK" && timeout 60 "$@" > tool.log 2>&1) || fail "$*: $(cat "$WORK/tool.log")"
}
cp "$HERE/prog.nqc" "$WORK/"  # a motor on for a second
tool nqc -S"$WORK/tap" -d prog.nqc
tool nqc -L prog.nqc
cp "$WORK/tool.log" "$WORK/prog.L"
tool dll --tty="$WORK/tap" -d2
tool dll --tty="$WORK/tap" -n5
within $HANG back || fail "the device is not at the program's line again: $(device_line)"
# A tool of the test's own: its settings reach the device while it holds the
# tap; a request and then its opcode's complement, as the PC sends them.
python3 - "$WORK/tap" "$WORK/client.out" <<'PY' & client=$!
import os, sys, termios, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
attrs = termios.tcgetattr(fd)
attrs[2] = (attrs[2] & ~(termios.CSIZE | termios.PARENB | termios.PARODD)) | termios.CS8 | termios.CSTOPB
attrs[4] = attrs[5] = termios.B4800
termios.tcsetattr(fd, termios.TCSADRAIN, attrs)
open(sys.argv[2], "w").write("set\n")
time.sleep(1)
os.write(fd, bytes.fromhex("55FF0010EF10EF 55FF00EF10EF10"))
time.sleep(1)
os.close(fd)
PY
within $HANG grep -qs set "$WORK/client.out" || fail "the test's own tool did not start"
following() { [ "$(device_line)" = "4800 0 0 0 1 1" ]; }
within $HANG following || fail "the device did not follow the tool's 4800 8N2: $(device_line)"
wait "$client" || fail "the test's own tool failed"
within $HANG back || fail "the device is not at the program's line after the tool: $(device_line)"
within $HANG grep -q '^Request \$EF' "$WORK/live.txt" || fail "the PC's complement is no request: $(tail "$WORK/live.txt")"

stop_plain
grep -q "set the line to 4800 8N2" "$WORK/err" || fail "the tool's settings are not told: $(cat "$WORK/err")"
[ ! -e "$WORK/tap" ] || fail "the tap's link is left at the end"

# firmdl3 in its default fast mode, with a brick and a monitor of its own
# (the protocol view follows its fast packets on its own as well).
kill -TERM "$brick"; wait "$brick" || fail "the stand-in brick failed"
: > "$WORK/brick.out"
python3 "$HERE/brick.py" "$WORK/rcx" /dev/null "$WORK/firmware.bin" $HANG > "$WORK/brick.out" & brick=$!
within $HANG grep -q ready "$WORK/brick.out" || fail "the stand-in brick did not start"
: > "$WORK/err"
"$BIN" --plain --protocol --com1 "$WORK/monitor" --tap "$WORK/tap" --record "$WORK/firmware.pcapng" \
  > /dev/null 2> "$WORK/err" & PLAIN_PID=$!
wait_opened
# The nub goes at 2400 8O1, the image at 4800 8N1, which the device's end
# follows (as read from there while it runs). The tower's side of the
# capture is what the brick sent back, the echo and the replies, byte for
# byte.
python3 "$HERE/ttyline.py" "$device" --follow > "$WORK/followed" & follower=$!
tool firmdl3 --tty="$WORK/tap" /usr/lib/brickos/brickOS.srec
within $HANG back || fail "the device is not back after firmdl3: $(device_line)"
kill "$follower"; wait "$follower" 2>/dev/null || true
grep -qx "4800 0 0 0 0 1" "$WORK/followed" || fail "the device did not follow firmdl3: $(cat "$WORK/followed")"

stop_plain
python3 - "$WORK/firmware.pcapng" "$WORK/firmware.bin" <<'PY' || fail "the capture's tower side is not what the brick sent back"
import struct, sys
data = open(sys.argv[1], "rb").read()
names, sides = [], {}
at = 0
while at < len(data):
    kind, length = struct.unpack_from("<II", data, at)
    if kind == 1:  # an interface: its name is its first option
        code, size = struct.unpack_from("<HH", data, at + 16)
        names.append(data[at + 20:at + 20 + size].decode())
    if kind == 6:  # a packet
        interface, _, _, captured = struct.unpack_from("<IIII", data, at + 8)
        sides.setdefault(names[interface], bytearray()).extend(data[at + 28:at + 28 + captured])
    at += length
brick = open(sys.argv[2], "rb").read()
assert sides["COM1"] == brick, (len(sides["COM1"]), len(brick))
assert len(sides["COM1 PC"]) > 11080, len(sides["COM1 PC"])  # the image, each byte once
PY

# The IR servers' convention on TCP: a client's bytes reach the line and the
# other client at once, the line's (the echo, the reply) reach both.
port=$(free_port)
: > "$WORK/err"
"$BIN" --plain --protocol --com1 "$WORK/monitor" --tap tcp:$port > "$WORK/tcp.txt" 2> "$WORK/err" & PLAIN_PID=$!
wait_opened
python3 - $port <<'PY' || fail "the TCP clients got other bytes"
import socket, sys
a, b = (socket.create_connection(("127.0.0.1", int(sys.argv[1]))) for _ in range(2))
alive, reply = bytes.fromhex("55FF0010EF10EF"), bytes.fromhex("55FF00EF10EF10")
a.sendall(alive)
def take(client, n):
    client.settimeout(30)
    got = b""
    while len(got) < n:
        got += client.recv(n - len(got)) or b"!"
    return got
assert take(b, 21) == alive + alive + reply
assert take(a, 14) == alive + reply
PY
within $HANG grep -q '^Reply \$EF Alive' "$WORK/tcp.txt" || fail "TCP: $(cat "$WORK/tcp.txt")"
stop_plain
grep -qx "Echo: 55 FF 00 10 EF 10 EF" "$WORK/tcp.txt" || fail "TCP: no echo: $(cat "$WORK/tcp.txt")"
kill -TERM "$brick"; wait "$brick" || fail "the stand-in brick failed"

python3 - "$WORK/live.txt" "$WORK/prog.L" <<'PY' || fail "$(cat "$WORK/live.txt")"
import re, sys
lines = open(sys.argv[1]).read().splitlines()
assert not [l for l in lines if l.startswith("Damaged")], lines
# Every request of nqc and dll: the echo once, then the brick's reply.
# (dll's keep-alive 0xFF is noise, and its echo.)
packets = [l for l in lines if re.match(r"(Request|Reply|Echo|LNP \d)", l) and l != "Echo: FF"]
first = packets.index(next(l for l in packets if l.startswith("LNP")))
rcx, lnp = packets[:first], packets[first:]
for i in range(0, len(rcx), 3):
    assert [rcx[i][:7], rcx[i + 1][:5], rcx[i + 2][:5]] == ["Request", "Echo:", "Reply"], rcx[i:i + 3]
assert not [l for l in rcx if "(repeated)" in l], rcx
# The listing: addresses and bytes as nqc -L gives them.
def code(tokens, hexdigits):
    return [t.lower() for t in tokens if re.fullmatch(hexdigits, t)]
mine = [(int(l.split()[0]), code(l.split()[1:5], r"[0-9A-F]{2}")) for l in lines if re.match(r" *\d+  [0-9A-F]{2} ", l)]
theirs = [(int(l[:3]), code(l.split()[-4:], r"[0-9a-f]{2}")) for l in open(sys.argv[2]) if re.match(r"\d{3} ", l)]
assert mine == theirs and mine, (mine, theirs)
# dll: each loader command, its echo, the brick's acknowledge.
assert [l.split(" <- ")[0] if l.startswith("LNP") else "Echo" for l in lnp[:6]] == \
    ["LNP 0:0", "Echo", "LNP 8:0"] * 2, lnp
assert "Delete program 2" in lnp[0] and "Set host address 5" in lnp[3], lnp
PY
grep -q "Request \$10 Alive" "$WORK/live.txt" || fail "no Alive: $(cat "$WORK/live.txt")"

# The capture: the PC's side and the tower's each on an interface of their
# own; its replay tells them apart again and shows the live lines, and
# tshark names its packets with them.
tshark -r "$WORK/tap.pcapng" -T fields -e frame.interface_name 2> "$WORK/tshark.err" | sort -u > "$WORK/interfaces"
[ "$(cat "$WORK/interfaces")" = $'COM1\nCOM1 PC' ] || fail "the capture's interfaces: $(cat "$WORK/interfaces" "$WORK/tshark.err")"
"$BIN" --plain --protocol --com1 "file:$WORK/tap.pcapng,fast" > "$WORK/replayed.txt"
diff <(untimed "$WORK/live.txt") <(untimed "$WORK/replayed.txt") > "$WORK/diff.txt" ||
  fail "the replay differs: $(cat "$WORK/diff.txt")"
# Its packets, both sides, carry the monitor's lines for tshark.
tshark_says "$WORK/tap.pcapng" "$WORK/live.txt"
# On the simulated bricks a tool hears their set-messages.
"$BIN" --plain --com1 sim --tap "$WORK/sim" > /dev/null 2>&1 & PLAIN_PID=$!
within $HANG test -L "$WORK/sim" || fail "no tap on the simulated bricks"
timeout $HANG python3 - "$WORK/sim" <<'PY' || fail "a tool on the simulated bricks heard no set-message"
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY)
heard = b""
while b"\x55\xff\x00\xf7\x08" not in heard:
    heard += os.read(fd, 100)
PY
stop_plain

# The tap's path: a file, another's link or a path with a colon is refused
# and left as it is; a link left by a tap that is gone is taken over.
touch "$WORK/file"
ln -s /dev/null "$WORK/other"
ln -s /dev/pts/999999 "$WORK/stale"
while IFS='|' read -r path said; do
  if "$BIN" --plain --com1 "$WORK/monitor" --tap "$WORK/$path" > /dev/null 2> "$WORK/refused"; then
    fail "--tap $path was taken"
  fi
  grep -q "$said" "$WORK/refused" || fail "--tap $path: $(cat "$WORK/refused")"
done <<'TABLE'
file|exists and is no link
other|is a link to /dev/null, which is in use or no tap's
a:b|a path with a colon
TABLE
[ -f "$WORK/file" ] && [ "$(readlink "$WORK/other")" = /dev/null ] || fail "a refused path was changed"
: > "$WORK/err"
"$BIN" --plain --com1 "$WORK/monitor" --tap "$WORK/stale" > /dev/null 2> "$WORK/err" & PLAIN_PID=$!
wait_opened
[ "$(readlink "$WORK/stale")" != /dev/pts/999999 ] && [ -e "$WORK/stale" ] || fail "the stale link was not taken over"
stop_plain
echo "tap: ok ($(wc -l < "$WORK/live.txt") lines)"
