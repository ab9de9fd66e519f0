#!/usr/bin/env bash
# Integrity: every byte one host read brings is shown, whatever the size of
# the read and whatever the source (pty, tcp:, rfc2217:// through ser2net).
source "$(dirname "$0")/lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)

# The monitor in plain hex on SOURCE while burst.py feeds it (MODE TARGET).
monitor_bursts() {  # SOURCE MODE TARGET
  "$BIN" --plain --hex --com1 "$1" > "$WORK/out" 2> "$WORK/err" & PLAIN_PID=$!
  wait_opened
  python3 "$HERE/burst.py" "$2" "$3" "$WORK/out" || fail "$(cat "$WORK/err")"
  stop_plain
}

# Catches bytes lost between a read of more than the system's 255-byte queue
# and that queue (a 417-byte write to a pty showed 258 bytes).
case_sizes_pty() {
  start_pty_pair
  monitor_bursts "$WORK/dev" pty "$WORK/peer"
}

case_sizes_tcp() {
  python3 "$HERE/burst.py" tcp "$WORK/port" "$WORK/out" > "$WORK/burst.log" 2>&1 & local feeder=$!
  within $HANG test -s "$WORK/port" || fail "the feeder did not start: $(cat "$WORK/burst.log")"
  "$BIN" --plain --hex --com1 "tcp:127.0.0.1:$(cat "$WORK/port")" > "$WORK/out" 2> "$WORK/err" & PLAIN_PID=$!
  wait "$feeder" || fail "$(cat "$WORK/burst.log" "$WORK/err")"
  stop_plain
}

# Through ser2net, which takes the bytes from a pty and speaks RFC 2217
# (doubling every FF) to the monitor.
case_sizes_rfc2217() {
  start_pty_pair
  start_ser2net
  monitor_bursts "rfc2217://127.0.0.1:$SER2NET_PORT" server "$WORK/peer"
  kill "$SER2NET_PID"; wait "$SER2NET_PID" 2>/dev/null || true
}

# A 417-byte Transfer data packet (200 data bytes, as nqc -firmware sends
# them) in one write is one request in the protocol view.
case_transfer_417() {
  start_pty_pair
  "$BIN" --plain --protocol --com1 "$WORK/dev" > "$WORK/out" 2> "$WORK/err" & PLAIN_PID=$!
  wait_opened
  python3 - "$WORK/peer" <<'PY'
import os, sys
block = list(range(200))
data = [1, 0, 200, 0] + block + [sum(block) % 256]  # block 1, 200 bytes, their sum
packet = [0x55, 0xFF, 0x00, 0x45, 0xBA]
for d in data:
    packet += [d, 0xFF - d]
total = (0x45 + sum(data)) % 256
packet += [total, 0xFF - total]
assert len(packet) == 417
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NOCTTY)
assert os.write(fd, bytes(packet)) == 417
PY
  within $HANG test -s "$WORK/out" || fail "the 417-byte packet was not shown"
  sleep 0.5  # anything after the packet would show by now
  stop_plain
  [ "$(wc -l < "$WORK/out")" -eq 1 ] && grep -q '^Request \$45 Transfer data: block 1, 200 bytes: 00 01 02' "$WORK/out" ||
    fail "the 417-byte packet gave: $(cat "$WORK/out")"
}

capture() { printf '\x55\xff\x00\xf7\x08\x97\x68\x8e\x71' > "$WORK/rcx.bin"; }  # one packet

# Catches a record, log or plain output into the replayed capture itself
# (through a symbolic or a hard link too): the file grew without end.
case_own_source() {
  capture
  ln -s rcx.bin "$WORK/link.bin"
  ln "$WORK/rcx.bin" "$WORK/hard.bin"
  while IFS='|' read -r args out; do
    set +e
    # shellcheck disable=SC2086
    "$BIN" --plain --com1 "file:$WORK/rcx.bin,fast" $args >> "$out" 2> "$WORK/err"; local code=$?
    set -e
    [ "$code" -eq 1 ] && [ "$(wc -l < "$WORK/err")" -eq 1 ] && grep -q "is the capture COM1 replays" "$WORK/err" ||
      fail "'$args' > $out: exit $code, $(cat "$WORK/err")"
    [ "$(stat -c %s "$WORK/rcx.bin")" -eq 9 ] || fail "'$args' > $out wrote into the capture"
  done <<EOF
--record $WORK/rcx.bin|/dev/null
--record COM1=$WORK/link.bin|/dev/null
--log $WORK/hard.bin|/dev/null
|$WORK/link.bin
EOF
}

# Catches output lost at the end reported as success: a short replay whose
# only line goes out in the final flush, a record, a log, --help and --list.
case_full_output() {
  capture
  while IFS='|' read -r args what; do
    set +e
    # shellcheck disable=SC2086
    out=$("$BIN" $args 2>&1 > /dev/full); local code=$?
    set -e
    [ "$code" -eq 1 ] && [ "$(echo "$out" | wc -l)" -eq 1 ] && echo "$out" | grep -qF "cannot write to $what: No space left" ||
      fail "'$args': exit $code, $out"
  done <<EOF
--plain --com1 file:$WORK/rcx.bin,fast|standard output
--plain --com1 file:$WORK/rcx.bin,fast --record /dev/full|the record file /dev/full
--com1 file:$WORK/rcx.bin,fast --plain --log /dev/full|the log /dev/full
--help|standard output
--list --com1 sim|standard output
EOF
}

# Catches --list leaving out the ports this user may not open. Root can
# open anything: as root the list is made as nobody; otherwise the pty is
# closed to its own user.
case_list_without_access() {
  start_pty_pair
  local as=()
  if [ "$(id -u)" -eq 0 ]; then
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    chmod 755 "$WORK"
  else
    chmod 000 "$(readlink -f "$WORK/dev")"
  fi
  out=$("${as[@]}" "$BIN" --list --com1 "$WORK/dev")
  echo "$out" | grep -qF "COM1  $WORK/dev  pseudo-terminal, not readable by this user (" || fail "--list: $out"
  # A serial port with a UART is found whoever may open it.
  local type uart
  for type in /sys/class/tty/ttyS*/type; do
    [ -e "$type" ] && [ "$(cat "$type")" != 0 ] || continue
    uart=/dev/$(basename "$(dirname "$type")")
    out=$("${as[@]}" "$BIN" --list)
    echo "$out" | grep -qF "  $uart  UART, " || fail "--list leaves out $uart: $out"
    break
  done
}

# Catches colours written despite NO_COLOR when the program chooses (on a
# terminal); --color=always still writes them.
case_no_colour() {
  capture
  while IFS='|' read -r no_colour option colours; do
    got=$(python3 - "$BIN" "$WORK/rcx.bin" "$no_colour" $option <<'PY'
import os, subprocess, sys
binary, capture, no_colour, *option = sys.argv[1:]
master, slave = os.openpty()  # standard output on a terminal
env = dict(os.environ, NO_COLOR=no_colour)
p = subprocess.Popen([binary, "--plain", *option, "--com1", "file:%s,fast" % capture], stdout=slave, env=env)
os.close(slave)
out = b""
while True:
    try:
        chunk = os.read(master, 4096)
    except OSError:  # EIO: the program has ended and closed the terminal
        break
    if not chunk:
        break
    out += chunk
p.wait()
print("yes" if b"\x1b[" in out else "no")
PY
)
    [ "$got" = "$colours" ] || fail "NO_COLOR='$no_colour' $option: colours $got"
  done <<EOF
1||no
||yes
1|--color=always|yes
EOF
}

# Catches a "behind" notice that guesses ("stopped or too busy" after a
# server sent what it held during an outage): packets at the line's pace,
# 1.4 s of them held up once, by a SIGSTOP of the program or by the source
# sending them later all at once; every packet is shown, and the notice says
# which it was.
case_behind_reasons() {
  start_pty_pair
  while IFS='|' read -r how why; do
    python3 - "$BIN" "$how" "$WORK" <<'PY' > "$WORK/result" 2>&1 || fail "$how: $(cat "$WORK/result")"
import os, signal, socket, subprocess, sys, time
binary, how, work = sys.argv[1:4]
packet = bytes([0x55, 0xFF, 0x00, 0xF7, 0x08, 0x0D, 0xF2, 0x04, 0xFB])
if how == "stop":
    source = work + "/dev"
    peer = os.open(work + "/peer", os.O_WRONLY | os.O_NOCTTY)
    send = lambda data: os.write(peer, data)
else:
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    source = "tcp:127.0.0.1:%d" % server.getsockname()[1]
err = open(work + "/err", "w")
program = subprocess.Popen([binary, "--plain", "--com1", source], stdout=open(work + "/out", "w"), stderr=err)
def until(done):  # a bound for a hang
    deadline = time.monotonic() + 60
    while not done() and time.monotonic() < deadline:
        time.sleep(0.05)
shown = lambda: open(work + "/out").read().count("Message from Slave")
try:
    if how != "stop":
        server.settimeout(30)
        connection, _ = server.accept()
        send = connection.sendall
    until(lambda: " opened\n" in open(work + "/err").read())  # its line is set up
    held = b""
    start = time.monotonic()
    for i in range(80):  # 9 bytes each 45 ms: about the line's 218 bytes a second
        if how == "stop" and i in (10, 40):
            program.send_signal(signal.SIGSTOP if i == 10 else signal.SIGCONT)
        if how == "late" and 10 <= i < 40:
            held += packet  # the server holds them, as during an outage
        else:
            send(held + packet)
            held = b""
        time.sleep(max(0, start + (i + 1) * 0.045 - time.monotonic()))
    until(lambda: shown() >= 80 and "caught up" in open(work + "/err").read())
finally:
    program.send_signal(signal.SIGCONT)
    program.terminate()
    program.wait()
lines = shown()
if lines != 80:
    sys.exit("%d of 80 packets shown" % lines)
print(open(work + "/err").read())
PY
    grep -qF "behind the line ($why); it has caught up" "$WORK/result" || fail "$how: $(cat "$WORK/result")"
  done <<EOF
stop|the program was stopped
late|the source delivered bytes late
EOF
}

all="sizes_pty sizes_tcp sizes_rfc2217 transfer_417 own_source full_output list_without_access no_colour behind_reasons"
for c in ${*:-$all}; do
  fresh
  "case_$c"
  echo "integrity: $c ok"
done
