#!/usr/bin/env bash
# Every way out works whatever the terminal, a pipe or the device does: one
# case a fault, each run on a fresh fixture (pty pair, tmux session, files).
source "$(dirname "$0")/lib.sh"

packets() {  # COUNT master packets as raw bytes
  python3 -c "import sys; sys.stdout.buffer.write(bytes([0x55,0xFF,0x00,0xF7,0x08,0x97,0x68,0x8E,0x71]) * $1)"
}

# 1. A terminating signal ends the program while its output is blocked: a
# FIFO whose reader never reads, and a full-screen pty nobody reads.
case_blocked_output() {
  mkfifo "$WORK/f"
  sleep 60 < "$WORK/f" & local reader=$!
  for sig in TERM INT HUP; do
    "$BIN" --plain --hex --com1 file:/dev/zero,fast > "$WORK/f" & local pid=$!
    wait_handles "$pid" "$sig"
    sleep 0.5  # the FIFO is full by now
    kill -"$sig" "$pid"
    wait_gone "$pid"
    set +e; wait "$pid"; local code=$?; set -e
    case $sig in TERM) want=143 ;; INT) want=255 ;; HUP) want=129 ;; esac
    [ "$code" -eq "$want" ] || fail "blocked plain output, SIG$sig: exit $code, expected $want"
  done
  kill "$reader" 2>/dev/null || true
  python3 - "$BIN" <<'EOF' || fail "blocked full screen: $(cat "$WORK/py.log" 2>/dev/null)"
import os, pty, signal, sys, time
pid, master = pty.fork()
if pid == 0:
    os.environ["TERM"] = "xterm-256color"
    os.execv(sys.argv[1], [sys.argv[1], "--hex", "--com1", "file:/dev/zero,fast"])
seen = b""
while b"Infrarot-Spion" not in seen:  # the screen is up
    seen = seen[-16:] + os.read(master, 4096)
time.sleep(1.0)  # nobody reads the master any more: the output blocks
os.kill(pid, signal.SIGTERM)
for _ in range(600):
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        sys.exit(0 if os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGTERM else 2)
    time.sleep(0.05)
os.kill(pid, signal.SIGKILL)
sys.exit(1)
EOF
}

# 2. The terminal goes away without a SIGHUP: the program ends as a SIGHUP
# would, without spinning.
case_terminal_gone() {
  python3 - "$BIN" <<'EOF' || fail "terminal gone: exit code $?"
import os, resource, signal, subprocess, sys, time
master, slave = os.openpty()
env = dict(os.environ, TERM="xterm-256color")
p = subprocess.Popen([sys.argv[1], "--com1", "sim"], stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                     start_new_session=True, env=env)
os.close(slave)
seen = b""
while b"Infrarot-Spion" not in seen:  # the screen is up
    seen = seen[-16:] + os.read(master, 4096)
os.close(master)
try:
    code = p.wait(30)
except subprocess.TimeoutExpired:
    p.kill()
    sys.exit(3)
used = resource.getrusage(resource.RUSAGE_CHILDREN)
sys.exit(0 if code == -signal.SIGHUP and used.ru_utime + used.ru_stime < 1.5 else 4)
EOF
}

# 3. The device is locked while used (a second monitor, even root's, is told
# it is busy) and handed back afterwards: exclusive use released, settings
# restored.
case_device_lock() {
  start_pty_pair
  hold_line
  local before; before=$(line_settings)
  start_program --com1 "$WORK/dev" --baud 9600
  wait_for "Hilfe   Setup"
  set +e; out=$("$BIN" --plain --com1 "$WORK/dev" 2>&1 </dev/null); code=$?; set -e
  [ "$code" -eq 1 ] && echo "$out" | grep -q "busy" || fail "second instance: exit $code, $out"
  keys M-x
  expect_exit 0
  local after; after=$(line_settings)
  [ "${after##* }" = 0 ] || fail "the device is still held for exclusive use"
  [ "$after" = "$before" ] || fail "device settings not restored: $after, before $before"
}

# 4. Write errors in plain mode: a closed pipe is SIGPIPE (141), a full disk
# a message and exit 1, a non-blocking stdout is waited on.
case_write_errors() {
  set +e
  "$BIN" --plain --com1 sim | head -1 > /dev/null; local code=${PIPESTATUS[0]}
  [ "$code" -eq 141 ] || fail "| head -1: exit $code"
  packets 20000 > "$WORK/cap.bin"
  out=$("$BIN" --plain --com1 "file:$WORK/cap.bin,fast" 2>&1 >/dev/full); code=$?
  set -e
  [ "$code" -eq 1 ] && echo "$out" | grep -q "cannot write to standard output: No space left" ||
    fail "/dev/full: exit $code, $out"
  python3 - "$BIN" "$WORK/cap.bin" <<'EOF' || fail "non-blocking stdout lost lines"
import fcntl, os, subprocess, sys, time
r, w = os.pipe()
fcntl.fcntl(w, fcntl.F_SETFL, fcntl.fcntl(w, fcntl.F_GETFL) | os.O_NONBLOCK)
p = subprocess.Popen([sys.argv[1], "--plain", "--com1", "file:%s,fast" % sys.argv[2]], stdout=w)
os.close(w)
time.sleep(0.5)  # the pipe fills up meanwhile
data = b""
while chunk := os.read(r, 65536):
    data += chunk
sys.exit(0 if p.wait(60) == 0 and data.count(b"\n") == 20000 else 1)
EOF
}

# 5. file: on a FIFO: no hang in open or read; keys and Ctrl-C work while no
# writer is there; its writer's end ends a plain run.
case_fifo_replay() {
  mkfifo "$WORK/f"
  "$BIN" --plain --com1 "file:$WORK/f" > "$WORK/out" & local pid=$!
  wait_handles "$pid" INT
  kill -INT "$pid"; wait_gone "$pid"
  set +e; wait "$pid"; local code=$?; set -e
  [ "$code" -eq 255 ] || fail "FIFO without writer, SIGINT: exit $code"
  "$BIN" --plain --com1 "file:$WORK/f,fast" > "$WORK/out" & pid=$!
  packets 3 > "$WORK/f"
  wait_gone "$pid"
  [ "$(grep -c 'Message from Master' "$WORK/out")" -eq 3 ] || fail "FIFO replay gave: $(cat "$WORK/out")"
  sleep 60 > "$WORK/f" & local writer=$!
  start_program --com1 "file:$WORK/f"
  wait_for "Hilfe   Setup"
  keys M-x
  expect_exit 0
  kill "$writer" 2>/dev/null || true
}

# 6, 8, 11. Paths that are no serial line and no capture: one line, exit 1,
# before the screen starts (and the terminal untouched).
case_refused_paths() {
  packets 1 > "$WORK/cap.bin"; mkdir "$WORK/dir"
  for row in "--com1 $WORK/cap.bin|regular file: to replay a capture use file:" \
             "--com1 /dev/null|no serial line: to replay a capture use file:" \
             "--com1 file:$WORK/dir|is a directory" \
             "--com1 file:$WORK/missing|No such file"; do
    args=${row%%|*} want=${row#*|}
    set +e
    # shellcheck disable=SC2086
    out=$("$BIN" --plain $args 2>&1 </dev/null); code=$?
    set -e
    [ "$code" -eq 1 ] && [ "$(echo "$out" | wc -l)" -eq 1 ] && echo "$out" | grep -qF "$want" ||
      fail "'$args': exit $code, $out"
  done
  start_program --com1 /dev/tty
  expect_exit 1
  expect_sane_terminal
}

# 7. After a stall the backlog is worked off with a notice, and none of the
# 60 packets that came while the program was stopped is lost. (That it is
# worked off by turns, not at the line's pace, MainLoopTest shows on its
# virtual clock.)
case_stall() {
  start_pty_pair
  "$BIN" --plain --timestamps --com1 "$WORK/dev" > "$WORK/out" 2> "$WORK/err" & local pid=$!
  wait_opened
  python3 - "$WORK/peer" "$pid" <<'EOF'
import os, signal, sys, time
peer, pid = os.open(sys.argv[1], os.O_WRONLY), int(sys.argv[2])
slave = bytes([0x55, 0xFF, 0x00, 0xF7, 0x08, 0x0D, 0xF2, 0x04, 0xFB])
start = time.monotonic()
for i in range(150):  # 9 bytes each 45 ms: about the line's 218 bytes a second
    if i == 20: os.kill(pid, signal.SIGSTOP)
    if i == 80: os.kill(pid, signal.SIGCONT)
    os.write(peer, slave)
    time.sleep(max(0, start + (i + 1) * 0.045 - time.monotonic()))
time.sleep(0.3)
os.write(peer, bytes([0x55, 0xFF, 0x00, 0xF7, 0x08, 0x97, 0x68, 0x8E, 0x71]))
EOF
  within $HANG grep -q "Master" "$WORK/out" || fail "the last packet was not shown: $(tail -3 "$WORK/out")"
  grep -q "behind the line" "$WORK/err" || fail "no notice of the stall: $(cat "$WORK/err")"
  [ "$(grep -c "Message from Slave" "$WORK/out")" -eq 150 ] || fail "packets lost in the stall: $(cat "$WORK/out")"
  kill -TERM "$pid"; wait_gone "$pid"
}

# 9. The request for room stays on the screen over several resizes.
case_small_terminal() {
  start_program --com1 sim
  wait_for "Hilfe   Setup"
  "${TM[@]}" resize-window -t main -x 60 -y 20
  wait_for "braucht ein Terminal von 80"
  "${TM[@]}" resize-window -t main -x 70 -y 22
  sleep 0.3
  wait_for "braucht ein Terminal von 80"
  "${TM[@]}" resize-window -t main -x 80 -y 25
  wait_for "Hilfe   Setup"
  keys M-x
  expect_exit 0
}

# 10. Every terminating signal: the program dies of it, with the terminal
# and the device as they were.
case_other_signals() {
  start_pty_pair
  hold_line
  local before; before=$(line_settings)
  for sig in QUIT USR1 USR2 ALRM PWR VTALRM PROF XCPU XFSZ; do
    "${TM[@]}" kill-server 2>/dev/null || true; rm -f "$WORK/exit" "$WORK/stty"
    start_program --com1 "$WORK/dev" --baud 4800
    wait_for "Hilfe   Setup"
    kill -"$sig" "$(program_pid)"
    expect_exit $((128 + $(kill -l "$sig")))
    expect_sane_terminal
    [ "$(line_settings)" = "$before" ] || fail "SIG$sig left the device changed: $(line_settings)"
  done
}

# Ctrl-Z suspends cleanly: the terminal is back in line mode while stopped,
# and the screen comes back on SIGCONT.
case_suspend() {
  start_program --com1 sim
  wait_for "Hilfe   Setup"
  local pid; pid=$(pane_program)
  keys C-z
  within $HANG grep -q "^State:.*T" "/proc/$pid/status" || fail "Ctrl-Z did not stop the program"
  local modes; modes=$(stty -a -F "$("${TM[@]}" display -p -t main '#{pane_tty}')")
  grep -qE '(^| )icanon' <<<"$modes" || fail "the terminal is still raw while the program is stopped"
  grep -qE '(^| )opost( |$)' <<<"$modes" || fail "the terminal has no output processing while the program is stopped"
  kill -CONT "$pid"
  wait_for "Hilfe   Setup"
  keys M-x
  expect_exit 0
  expect_sane_terminal
}

# A storm of signals while the program is busy drawing and opening windows
# (heap): it ends cleanly every time.
case_signal_storm() {
  for round in 1 2 3; do
    "${TM[@]}" kill-server 2>/dev/null || true; rm -f "$WORK/exit" "$WORK/stty"
    start_program --hex --com1 file:/dev/zero,fast
    wait_for "Hilfe   Setup"
    local pid; pid=$(pane_program)
    for _ in $(seq 20); do
      keys M-h; keys x
      for _ in 1 2 3 4 5; do kill -WINCH "$pid" 2>/dev/null; kill -CONT "$pid" 2>/dev/null; done
    done
    kill -TERM "$pid"
    expect_exit 143
    expect_sane_terminal
  done
}

# A log or record FIFO whose reader stops reading: the screen goes on, Alt-X
# ends the program at once, and the notices say what was not written (the
# screen froze and Alt-X was ignored).
case_stalled_fifo() {
  for row in "--log|the log $WORK/out.fifo fell behind: .*lines not written" \
             "--record|the record file $WORK/out.fifo fell behind: .*packets not written"; do
    local option=${row%%|*} want=${row#*|}
    "${TM[@]}" kill-server 2>/dev/null || true; rm -f "$WORK/out.fifo"
    mkfifo "$WORK/out.fifo"
    sleep 600 < "$WORK/out.fifo" & local reader=$!
    start_program --hex --com1 file:/dev/zero,fast "$option" "$WORK/out.fifo"
    wait_for "Hilfe   Setup"
    local pid; pid=$(pane_program)
    # Until far more went through the program than the FIFO and the queue hold.
    fed() { [ "$(read_so_far "$pid")" -gt 8000000 ]; }
    within $HANG fed || fail "$option: the program stopped reading its line"
    keys M-x
    expect_exit 0
    kill "$reader" 2>/dev/null || true; wait "$reader" 2>/dev/null || true
    joined() { "${TM[@]}" capture-pane -p -J -t main | grep -q -- "$want"; }
    within $HANG joined || fail "$option: no notice of what was not written"
  done
}

# A terminal that cannot show the full screen (no cursor motion, a type
# unknown here, no TERM) is refused in one line that names --plain, with the
# terminal as it was (TERM=dumb got the full screen's escape sequences).
case_dumb_terminal() {
  for term in "TERM=dumb" "TERM=no-such-terminal" "-u TERM"; do
    "${TM[@]}" kill-server 2>/dev/null || true
    PROGRAM_ENV=$term start_program --com1 sim
    expect_exit 1
    expect_sane_terminal
    local out; out=$("${TM[@]}" capture-pane -p -J -t main | grep .)
    [ "$(echo "$out" | wc -l)" -eq 1 ] && echo "$out" | grep -qF -- "--plain" || fail "$term: $out"
  done
}

# A file of /proc says it holds 0 bytes and gives what it has: it is
# replayed as it is (it was "the file shrank to 0 bytes").
case_proc_file() {
  "$BIN" --plain --hex --com1 file:/proc/self/status,fast > "$WORK/out" 2> "$WORK/err" || fail "exit $?: $(cat "$WORK/err")"
  [ ! -s "$WORK/err" ] && [ -s "$WORK/out" ] || fail "a /proc file: $(cat "$WORK/err")"
}

# Cases named as arguments, or all of them.
all="blocked_output terminal_gone device_lock write_errors fifo_replay refused_paths stall
     small_terminal other_signals suspend signal_storm stalled_fifo
     dumb_terminal proc_file"
for c in ${*:-$all}; do
  fresh
  "case_$c"
  echo "reliability: $c ok"
done
