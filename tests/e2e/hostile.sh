#!/usr/bin/env bash
# Hostile surroundings: a server that floods, standard descriptors left
# closed, a name whose first address refuses, a log FIFO that nobody reads,
# a paste into the screen, a capture cut short under its replay, a record for
# a port that does not exist. One case a fault, each on a fresh fixture; the
# servers are the tests' own stand-ins (hostile.py) on loopback addresses.
source "$(dirname "$0")/lib.sh"
MASTER="55 FF 00 F7 08 97 68 8E 71"
SERVER_PID="" PORT=""

stop_server() {
  [ -n "$SERVER_PID" ] && { kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; }
  SERVER_PID=""
}
trap 'stop_server; cleanup' EXIT

# serve MODE HOST [PORT [RECEIVED]]: the stand-in server; sets PORT.
serve() {
  rm -f "$WORK/port"  # the one of a server before
  python3 "$E2E/hostile.py" "$1" "$2" "${3:-0}" ${4:+"$4"} > "$WORK/port" 2> "$WORK/server.err" & SERVER_PID=$!
  within $HANG test -s "$WORK/port" || true
  PORT=$(cat "$WORK/port")
  [ -n "$PORT" ] || fail "the stand-in server did not start on $2:${3:-0}: $(cat "$WORK/server.err")"
}

# The most memory process PID has held so far, in kB.
peak_kb() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }
# What the program holds once its screen is up: the baseline of a bound.
BOUND_KB=32768  # more than a million bytes held twice over; the floods held 37-90 MB

# 1. A server that sends telnet commands without end (an IAC SB that never
# ends, NOPs), or doubled 0xFF as fast as they go, cannot hold up the
# program: Alt-X and SIGTERM end it while the flood goes on, and what it
# holds stays bounded.
case_flood() {
  for mode in sb nop iaciac; do
    for way in alt-x term; do
      stop_server; fresh
      serve "$mode" 127.0.0.1
      start_program --com1 "rfc2217://127.0.0.1:$PORT"
      wait_for "Hilfe   Setup"
      local pid; pid=$(pane_program)
      local base; base=$(peak_kb "$pid")
      sleep 0.5  # the flood goes on
      local peak; peak=$(peak_kb "$pid")
      [ $((peak - base)) -lt "$BOUND_KB" ] || fail "$mode: the program grew from $base kB to $peak kB"
      if [ "$way" = alt-x ]; then keys M-x; want=0; else kill -TERM "$pid"; want=143; fi
      expect_exit "$want"
    done
  done
}

# 2. Standard output or error left closed: no device or connection takes
# its place, so none of the program's own text (the lines, the notices)
# goes out on the line. The peer, a pty's other end or the server, receives
# no byte.
case_closed_descriptors() {
  for closed in stdout stderr; do
    for line in pty rfc2217; do
      stop_server; fresh
      local source
      if [ "$line" = pty ]; then
        start_pty_pair
        hold_line
        socat_line=$(line_settings)
        source="$WORK/dev"
      else
        serve quiet 127.0.0.1 0 "$WORK/received"  # sends a packet, keeps what comes
        source="rfc2217://127.0.0.1:$PORT"
      fi
      if [ "$closed" = stdout ]; then
        "$BIN" --plain --com1 "$source" >&- 2> "$WORK/err" &
      else
        "$BIN" --plain --com1 "$source" 2>&- > "$WORK/out" &
      fi
      PLAIN_PID=$!
      # Until the program has its line: the device open (held for exclusive
      # use, set up), the server told the settings.
      if [ "$line" = pty ]; then
        within $HANG line_set_up || fail "$closed closed: the device was never set up: $(line_settings)"
      else
        within $HANG test -e "$WORK/received.sent" || fail "$closed closed: the server was never told the line"
      fi
      local fd=1; [ "$closed" = stderr ] && fd=2
      [ "$(readlink "/proc/$PLAIN_PID/fd/$fd")" = /dev/null ] ||
        fail "$closed closed, $line: descriptor $fd is $(readlink "/proc/$PLAIN_PID/fd/$fd")"
      # Until a decoded line is written, after the notice of the line: seen in
      # the output (on the pty, a packet sent until then: the program's
      # set-up drops what comes before it ends), or, standard output closed,
      # once the notice is out and the program has read the packet.
      if [ "$closed" = stderr ]; then
        within $HANG shown_or_sent "$line" || fail "$line: no decoded line"
      else
        wait_opened
        if [ "$line" = pty ]; then
          local before; before=$(read_so_far "$PLAIN_PID")
          send_hex $MASTER
          within $HANG read_since "$before" 10 || fail "pty: the packet was not read"  # the pty doubles 0xFF
        else
          within $HANG nothing_unread || fail "rfc2217: the packet was not read"
        fi
      fi
      stop_plain
      if [ "$line" = pty ]; then
        python3 - "$WORK/peer" > "$WORK/received" <<'EOF'
import os, select, sys
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY)
while select.select([fd], [], [], 0.3)[0]:
    sys.stdout.buffer.write(os.read(fd, 4096))
EOF
      else
        within $HANG test -e "$WORK/received" || true
      fi
      [ -e "$WORK/received" ] && [ ! -s "$WORK/received" ] ||
        fail "$closed closed, $line: the peer received: $(cat -v "$WORK/received" 2>/dev/null)"
    done
  done
}

# The program has set up the pty's line.
line_set_up() { [ "$(line_settings)" != "$socat_line" ]; }
# shown_or_sent LINE: the decoded line is in the output; if not, on the pty
# the packet is sent (again).
shown_or_sent() {
  grep -q "Message from Master" "$WORK/out" && return
  [ "$1" = pty ] && send_hex $MASTER
  return 1
}
# read_since COUNT BYTES: the program has read BYTES more than COUNT.
read_since() { [ "$(read_so_far "$PLAIN_PID")" -ge $(($1 + $2)) ]; }
# The program's connection to the server (in /proc/net/tcp: to port $PORT,
# established) holds no byte it has not read.
nothing_unread() {
  awk -v to="$(printf ':%04X' "$PORT")" '$3 ~ to "$" && $4 == "01" { split($5, queue, ":"); print queue[2] }' /proc/net/tcp |
    grep -qx 00000000
}

# 3. A name with two addresses whose first refuses: the first connection
# goes through the second, and so does every new one: "connected again"
# within 2 s after the server is back (it retried the first alone, for ever).
# The name is the tests' own, in a hosts file that nss_wrapper gives the
# resolver (ASan is told that a library is preloaded before it).
case_every_address() {
  printf '127.0.0.2 rcx-tower.test\n127.0.0.1 rcx-tower.test\n' > "$WORK/hosts"
  local resolver=(env LD_PRELOAD=libnss_wrapper.so NSS_WRAPPER_HOSTS="$WORK/hosts"
                  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
  local addresses; addresses=$("${resolver[@]}" python3 -c "import socket
print(*[a[4][0] for a in socket.getaddrinfo('rcx-tower.test', 1, type=socket.SOCK_STREAM)])")
  local second=${addresses#* }
  [ "$second" != "$addresses" ] || fail "rcx-tower.test resolves to '$addresses' alone"
  serve quiet "$second"
  "${resolver[@]}" "$BIN" --plain --com1 "rfc2217://rcx-tower.test:$PORT" > "$WORK/out" 2> "$WORK/err" & PLAIN_PID=$!
  within $HANG grep -q "Message from Master" "$WORK/out" || fail "no first connection: $(cat "$WORK/err")"
  stop_server
  within $HANG grep -q "quiet until the connection is back" "$WORK/err" || fail "the lost connection was not noticed: $(cat "$WORK/err")"
  sleep 1.5  # a round or two through both addresses, both refusing
  serve quiet "$second" "$PORT"
  within $HANG grep -q "connected again" "$WORK/err" || fail "no new connection: $(cat "$WORK/err")"
  stop_plain
}

# 4. A log that is a FIFO nobody reads is refused at once, in one line (it
# held the start in open(), without a word); a reader that goes away later
# is a write error that names the log, also in the full screen (it ended
# with 141 and no word).
case_fifo_log() {
  mkfifo "$WORK/log"
  set +e; out=$(timeout 5 "$BIN" --plain --com1 sim --log "$WORK/log" 2>&1 </dev/null); local code=$?; set -e
  [ "$code" -eq 1 ] && [ "$(echo "$out" | wc -l)" -eq 1 ] &&
    echo "$out" | grep -qF "the log $WORK/log is a FIFO that nobody reads - start its reader first" ||
    fail "FIFO log without reader: exit $code, $out"
  python3 - "$WORK/log" "$WORK/reading" <<'EOF' & local reader=$!
import os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)
open(sys.argv[2], "w").close()
for _ in range(400):  # takes the first byte of the log, then goes away
    try:
        if os.read(fd, 1): break
    except BlockingIOError:
        pass
    time.sleep(0.05)
EOF
  within $HANG test -e "$WORK/reading" || fail "the log's reader did not start"
  start_program --com1 sim --log "$WORK/log"
  expect_exit 1
  within $HANG shows_joined "cannot write to the log $WORK/log: Broken pipe" || fail "the screen never said the log broke"
  wait "$reader" 2>/dev/null || true
}

# 5. A 5 MB paste into the full screen is taken a part at a time: the
# memory stays bounded and an Alt-X behind it still ends the program (the
# paste was held whole, about 90 MB, and the Alt-X lost).
case_paste() {
  python3 -c "import sys; sys.stdout.write('spion 0123456789 ' * (5 * 2**20 // 17))" > "$WORK/paste.txt"
  start_program --com1 sim
  wait_for "Hilfe   Setup"
  local pid; pid=$(pane_program)
  local base; base=$(peak_kb "$pid")
  "${TM[@]}" load-buffer "$WORK/paste.txt"
  "${TM[@]}" paste-buffer -t main
  keys M-x
  local peak=$base
  for _ in $(seq 1800); do
    [ -e "$WORK/exit" ] && break
    peak=$(peak_kb "$pid" 2>/dev/null || echo "$peak")
    sleep 0.05
  done
  expect_exit 0
  [ $((peak - base)) -lt "$BOUND_KB" ] || fail "the paste grew the program from $base kB to $peak kB"
}

# 6. A capture cut short while it is replayed ends the replay with a notice
# that says so (it ended with no word). The output, a FIFO, is not read
# until the file is cut: the replay is still in its first part then.
case_truncated_replay() {
  python3 -c "import sys; sys.stdout.buffer.write(bytes.fromhex('${MASTER// /}') * 120000)" > "$WORK/cap.bin"
  mkfifo "$WORK/out"
  "$BIN" --plain --hex --com1 "file:$WORK/cap.bin,fast" 2> "$WORK/err" > "$WORK/out" &
  local reader
  exec {reader}< "$WORK/out"
  # Until the replay has written its first lines.
  python3 -c "import select, sys; select.select([int(sys.argv[1])], [], [])" "$reader"
  truncate -s 900 "$WORK/cap.bin"
  cat <&"$reader" > /dev/null
  exec {reader}<&-
  wait
  grep -qF "$WORK/cap.bin: the file shrank to 900 bytes while" "$WORK/err" &&
    grep -qF "were replayed; the replay ends here" "$WORK/err" || fail "no notice of the cut: $(cat "$WORK/err")"
}

# 7. --record with a port outside COM1..COM4 or without a file is a usage
# error (it made files named "COM5=x" and "COM1=").
case_record_usage() {
  for row in "COM5=x|the ports are COM1 to COM4" "COM1=|--record needs a file"; do
    local arg=${row%%|*} want=${row#*|}
    set +e; out=$(cd "$WORK" && timeout 5 "$BIN" --plain --com1 sim --record "$arg" 2>&1 </dev/null); local code=$?; set -e
    [ "$code" -eq 1 ] && echo "$out" | grep -qF -- "$want" || fail "--record $arg: exit $code, $out"
    [ ! -e "$WORK/$arg" ] || fail "--record $arg made a file"
  done
}

# Cases named as arguments, or all of them.
all="flood closed_descriptors every_address fifo_log paste truncated_replay record_usage"
for c in ${*:-$all}; do
  stop_server
  fresh
  "case_$c"
  echo "hostile: $c ok"
done
