#!/usr/bin/env bash
# What a Linux user expects around the monitor: run.sh from anywhere, the
# window title and status line, notices on stderr, clean plain output, a
# log, a record, the port list and a remote port behind ser2net.
source "$(dirname "$0")/lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
MASTER="55 FF 00 F7 08 97 68 8E 71"
SLAVE="55 FF 00 F7 08 0D F2 04 FB"
MASTER_LINE='Message from Master: $97 -> Motor ABC  Fwd,  Geschwindigkeit = 7.'

packets() {  # COUNT master packets, raw
  python3 -c "import sys; sys.stdout.buffer.write(bytes.fromhex('$MASTER'.replace(' ', '')) * $1)"
}
# run.sh from another folder: relative paths work, stdout holds the lines
# alone, and without a --comN the simulated bricks are there (also in hex).
case_run_sh() {
  packets 3 > "$WORK/cap.bin"
  (cd "$WORK" && bash "$ROOT/run.sh" --plain --com1 file:cap.bin,fast > out.txt 2> err.txt) ||
    fail "run.sh from another folder: $(cat "$WORK/err.txt")"
  [ "$(cat "$WORK/out.txt")" = "$MASTER_LINE
$MASTER_LINE
$MASTER_LINE" ] || fail "run.sh output: $(cat "$WORK/out.txt")"
  # Its first line ends it (the next write finds the pipe closed).
  set +e; (cd "$WORK" && timeout 60 bash "$ROOT/run.sh" --plain --hex 2>/dev/null | head -1 > hex.txt); set -e
  grep -q "55 FF 00 F7" "$WORK/hex.txt" || fail "run.sh --hex showed no simulated bricks: $(head -3 "$WORK/hex.txt")"
}

# The window title names the port and its line, and says when the device
# goes and comes back; on a larger terminal a status line under the screen
# counts the bytes and shows the newest notice; at 80 x 25 none.
case_title_and_status() {
  start_pty_pair
  start_program --com1 "$WORK/dev"
  wait_started
  wait_title "COM1 $WORK/dev 2400 8O1"
  [ "$(screen | wc -l)" -eq 25 ] || fail "more than 25 rows at 80 x 25"
  "${TM[@]}" resize-window -t main -x 100 -y 30
  send_hex $SLAVE
  wait_for "Message from Slave"
  status_counts() { screen | sed -n 26p | grep -qF "COM1 $WORK/dev 2400 8O1 | 9 bytes"; }
  within $HANG status_counts || fail "status line: $(screen | sed -n 26p)"
  kill "$SOCAT_PID"; wait "$SOCAT_PID" 2>/dev/null || true
  wait_title "COM1 $WORK/dev 2400 8O1 gone"
  wait_for "2400 8O1 gone | 9 bytes | "
  start_pty_pair
  wait_back
  "${TM[@]}" resize-window -t main -x 80 -y 25
  keys M-x
  expect_exit 0
}

# Plain mode: notices on stderr at once, with the time; stdout the lines only.
case_plain_notices() {
  start_pty_pair
  "$BIN" --plain --com1 "$WORK/dev" > "$WORK/out" 2> "$WORK/err" & local pid=$!
  wait_opened
  grep -qE "^infrarot-spion: [0-9]{2}:[0-9]{2}:[0-9]{2} COM1: $WORK/dev opened" "$WORK/err" ||
    fail "no notice of the opened device: $(cat "$WORK/err")"
  kill "$SOCAT_PID"; wait "$SOCAT_PID" 2>/dev/null || true
  within $HANG grep -q "quiet until the device is back" "$WORK/err" || fail "no notice when the device went: $(cat "$WORK/err")"
  start_pty_pair
  within $HANG grep -q "the device is back" "$WORK/err" || fail "no notice when the device came back: $(cat "$WORK/err")"
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  [ ! -s "$WORK/out" ] || fail "notices on stdout: $(cat "$WORK/out")"
}

# Plain output holds exactly the monitor's lines on every way out: no ^C,
# no empty last line; an open hex line is ended.
case_clean_plain() {
  packets 7 > "$WORK/cap.bin"
  "$BIN" --plain --com1 "file:$WORK/cap.bin,fast" > "$WORK/out"
  [ "$(wc -l < "$WORK/out")" -eq 7 ] && [ "$(tail -1 "$WORK/out")" = "$MASTER_LINE" ] ||
    fail "replay end: $(cat -A "$WORK/out")"
  for sig in INT TERM HUP; do
    start_pty_pair
    : > "$WORK/err"
    "$BIN" --plain --com1 "$WORK/dev" > "$WORK/out" 2> "$WORK/err" & local pid=$!
    wait_opened
    for _ in 1 2 3; do send_hex $MASTER; done
    within $HANG has_lines "$WORK/out" 3 || fail "SIG$sig: $(cat -A "$WORK/out")"
    kill -"$sig" "$pid"; wait "$pid" 2>/dev/null || true
    [ "$(cat "$WORK/out")" = "$MASTER_LINE
$MASTER_LINE
$MASTER_LINE" ] || fail "SIG$sig left: $(cat -A "$WORK/out")"
    kill "$SOCAT_PID"; wait "$SOCAT_PID" 2>/dev/null || true; SOCAT_PID=""
  done
  start_pty_pair
  : > "$WORK/err"
  "$BIN" --plain --hex --com1 "$WORK/dev" --record "$WORK/rec.bin" > "$WORK/out" 2> "$WORK/err" & pid=$!
  wait_opened
  send_hex 01 02 03
  # Once the program has taken them (and waits: the record has them), the
  # line stays open for the idle break of 30 hundredths.
  within $HANG test -s "$WORK/rec.bin" || fail "the bytes were not taken"
  kill -INT "$pid"; wait "$pid" 2>/dev/null || true
  [ "$(cat -A "$WORK/out")" = '01 02 03$' ] || fail "hex line at Ctrl-C: $(cat -A "$WORK/out")"
}

# --log keeps the lines of the full screen, --record the raw bytes; the
# record replays to the same lines.
case_log_and_record() {
  start_pty_pair
  start_program --com1 "$WORK/dev" --log "$WORK/log.txt" --record "$WORK/rec.bin"
  wait_started
  send_hex $MASTER; send_hex $SLAVE 01; send_hex $MASTER
  three() { [ "$(screen | grep -c "Message from")" -eq 3 ]; }
  within $HANG three || fail "three packets were not shown"
  kill -TERM "$(program_pid)"
  expect_exit 143
  [ "$(wc -l < "$WORK/log.txt")" -eq 3 ] || fail "log: $(cat -A "$WORK/log.txt")"
  [ "$(head -1 "$WORK/log.txt")" = "$MASTER_LINE" ] || fail "log: $(cat "$WORK/log.txt")"
  [ "$(stat -c %s "$WORK/rec.bin")" -eq 28 ] || fail "record holds $(stat -c %s "$WORK/rec.bin") bytes, expected 28"
  "$BIN" --plain --com1 "file:$WORK/rec.bin,fast" > "$WORK/replayed.txt"
  diff "$WORK/log.txt" "$WORK/replayed.txt" > /dev/null || fail "the record replays otherwise: $(cat "$WORK/replayed.txt")"
  set +e; out=$("$BIN" --timestamps --com1 sim 2>&1 < /dev/null); code=$?; set -e
  [ $code -eq 1 ] && echo "$out" | grep -qF -- "--timestamps goes with --plain or --log" || fail "--timestamps alone: $out"
}

# --list: a given pty is named as one; without any, the detected ports or a
# plain word that there are none.
case_list() {
  start_pty_pair
  out=$("$BIN" --list --com1 "$WORK/dev")
  echo "$out" | grep -qF "COM1  $WORK/dev  pseudo-terminal, readable and writable (given)" || fail "--list: $out"
  out=$("$BIN" --list)
  echo "$out" | grep -qE "^(COM[1-4]  |no serial ports or IR towers found)" || fail "--list alone: $out"
}

# Until ser2net (process $1) has the device open: it opens it for each new
# client, and bytes written before that may be flushed.
serving() {
  local dev fd
  dev=$(readlink -f "$WORK/dev")
  for fd in /proc/"$1"/fd/*; do [ "$(readlink "$fd")" = "$dev" ] && return 0; done
  return 1
}
wait_serving() { within $HANG serving "$1" || fail "ser2net never opened $WORK/dev: $(cat "$WORK/ser2net.log")"; }

# A remote port behind ser2net (RFC 2217) on 127.0.0.1: packets decode, and
# a rate chosen in the setup reaches the pty behind the server.
case_ser2net() {
  start_pty_pair
  hold_line
  start_ser2net
  local port=$SER2NET_PORT
  start_program --com1 "rfc2217://127.0.0.1:$port"
  wait_started
  wait_serving "$SER2NET_PID"
  send_hex $MASTER
  wait_for "Message from Master: \$97"
  keys M-s; wait_for "IR-Spion - Setup"
  for _ in 1 2 3 4 5; do keys +; done
  wait_for "Baudrate (+ -) : 4800 "
  keys Enter
  at_4800() { [ "$(line_settings | cut -d' ' -f1)" = 4800 ]; }
  within $HANG at_4800 || fail "the pty behind ser2net runs at $(line_settings | cut -d' ' -f1), not 4800"
  # A lost connection is made again once the server is back.
  kill "$SER2NET_PID"; wait "$SER2NET_PID" 2>/dev/null || true
  wait_title "rfc2217://127.0.0.1:$port 4800 8O1 gone"
  start_ser2net
  wait_back
  wait_serving "$SER2NET_PID"
  send_hex $SLAVE
  wait_for "Message from Slave: \$0D"
  keys M-x
  expect_exit 0
  kill "$SER2NET_PID"; wait "$SER2NET_PID" 2>/dev/null || true
}

all="run_sh title_and_status plain_notices clean_plain log_and_record list ser2net"
for c in ${*:-$all}; do
  fresh
  "case_$c"
  echo "linux: $c ok"
done
