# Shared helpers of the end-to-end tests: the real program runs in a tmux
# session of its own (80 x 25) with COM1 on one end of a socat pseudo-terminal
# pair; the tests write into the other end, type keys and read the screen.
set -euo pipefail

BIN=${BIN:?set BIN to the program}
E2E=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WORK=$(mktemp -d)
TM=(tmux -u -L "spion-$$-$RANDOM" -f /dev/null)
SOCAT_PID=""
LINE_FD=""

PAIR_PIDS=()
PLAIN_PID=""

# The program in plain mode, started in the background ("$BIN" ... &
# PLAIN_PID=$!), ends; also when a case fails.
stop_plain() {
  [ -n "$PLAIN_PID" ] && { kill -TERM "$PLAIN_PID" 2>/dev/null || true; wait "$PLAIN_PID" 2>/dev/null || true; }
  PLAIN_PID=""
}

cleanup() {
  stop_plain
  "${TM[@]}" kill-server 2>/dev/null || true
  [ -n "$SOCAT_PID" ] && kill "$SOCAT_PID" 2>/dev/null || true
  [ ${#PAIR_PIDS[@]} -eq 0 ] || kill "${PAIR_PIDS[@]}" 2>/dev/null || true
  [ -z "${SER2NET_PID:-}" ] || kill "$SER2NET_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# A fresh fixture for the next case of a table-driven script: no tmux
# session, no pty pair, an empty work folder.
fresh() {
  "${TM[@]}" kill-server 2>/dev/null || true
  [ -n "$SOCAT_PID" ] && { kill "$SOCAT_PID" 2>/dev/null || true; wait "$SOCAT_PID" 2>/dev/null || true; }
  SOCAT_PID=""
  [ -n "$LINE_FD" ] && exec {LINE_FD}>&-
  LINE_FD=""
  rm -rf "${WORK:?}"/*
}

fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  screen || true
  exit 1
}

# A pty pair: the program opens $WORK/dev, the test writes into $WORK/peer.
start_pty_pair() {
  socat pty,raw,echo=0,link="$WORK/dev" pty,raw,echo=0,link="$WORK/peer" 2>"$WORK/socat.log" &
  SOCAT_PID=$!
  for _ in $(seq 100); do
    [ -e "$WORK/dev" ] && [ -e "$WORK/peer" ] && return 0
    sleep 0.05
  done
  fail "socat made no pty pair"
}

# ser2net serving $WORK/dev with RFC 2217 on a free port of 127.0.0.1, once
# it takes connections: its port is $SER2NET_PORT, its process $SER2NET_PID.
# It is the binary of its package, run by the test alone (SER2NET_DIR); a
# second call starts it again on the same port.
start_ser2net() {
  SER2NET=${SER2NET:-$(bash "$E2E/ser2net.sh" "${SER2NET_DIR:?set SER2NET_DIR to a folder for ser2net}")}
  SER2NET_PORT=${SER2NET_PORT:-$(python3 -c "import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); print(s.getsockname()[1])")}
  cat > "$WORK/ser2net.yaml" <<EOF
%YAML 1.1
---
connection: &rcx
    accepter: telnet(rfc2217),tcp,127.0.0.1,$SER2NET_PORT
    connector: serialdev,$(readlink -f "$WORK/dev"),2400o81,local
EOF
  "$SER2NET" -n -d -c "$WORK/ser2net.yaml" > "$WORK/ser2net.log" 2>&1 & SER2NET_PID=$!
  for _ in $(seq 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $SER2NET_PORT)).close()" 2>/dev/null && break
    sleep 0.05
  done
  kill -0 "$SER2NET_PID" 2>/dev/null || fail "ser2net ended: $(cat "$WORK/ser2net.log")"
}

# Keeps $WORK/dev open from now on; call it before the program or a server
# opens the device. line_settings reads through this descriptor, also while
# they hold the device for exclusive use, which refuses every new open but
# root's.
hold_line() { exec {LINE_FD}<>"$WORK/dev"; }
# "SPEED PARENB PARODD CMSPAR CSTOPB EXCL": the line settings of $WORK/dev as
# the kernel holds them, and whether it is held for exclusive use.
line_settings() { python3 "$E2E/ttyline.py" "${LINE_FD:?hold_line first}"; }

# pty_pair NAME-A NAME-B: a further pty pair, $WORK/NAME-A to $WORK/NAME-B
# (a tool's tower and the stand-in brick, a monitor and its copy), stopped
# with the test.
pty_pair() {
  socat pty,raw,echo=0,link="$WORK/$1" pty,raw,echo=0,link="$WORK/$2" 2>/dev/null &
  PAIR_PIDS+=($!)
  for _ in $(seq 100); do [ -e "$WORK/$1" ] && [ -e "$WORK/$2" ] && return 0; sleep 0.05; done
  fail "no pty pair $1/$2"
}

# Runs the program with the given arguments in the tmux session; when it ends
# its exit status and the terminal settings are written to $WORK.
start_program() {
  local args=""
  for a in "$@"; do args+=" $(printf '%q' "$a")"; done
  local command="env LANG=C.UTF-8 $BIN$args; echo \$? > $WORK/exit.tmp; mv $WORK/exit.tmp $WORK/exit; stty -a > $WORK/stty; sleep 600"
  # A tmux server that races its own start-up (many tests start theirs at
  # once) can leave new-session with "server exited unexpectedly": that alone
  # is tried once more.
  if ! "${TM[@]}" new-session -d -s main -x 80 -y 25 "$command" 2>"$WORK/tmux.err"; then
    grep -q "server exited unexpectedly" "$WORK/tmux.err" || { cat "$WORK/tmux.err" >&2; return 1; }
    sleep 0.1
    "${TM[@]}" new-session -d -s main -x 80 -y 25 "$command"
  fi
}

screen() { "${TM[@]}" capture-pane -p -t main; }
screen_colours() { "${TM[@]}" capture-pane -p -e -t main; }
keys() { "${TM[@]}" send-keys -t main "$@"; }
# The program started by this test (others may run the same binary at once).
program_pid() { pgrep -f -n "^$BIN .*$WORK" || true; }
# The program running in the tmux pane (started by its shell).
pane_program() { pgrep -P "$("${TM[@]}" display -p -t main '#{pane_pid}')" -f "$BIN" || true; }

# wait_for TEXT [SECONDS]: until the screen shows TEXT.
wait_for() {
  local text=$1 limit=${2:-10}
  for _ in $(seq $((limit * 20))); do
    screen | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  fail "the screen never showed '$text'"
}

# wait_exit [SECONDS]: until the program has ended; prints its exit status.
wait_exit() {
  local limit=${1:-10}
  for _ in $(seq $((limit * 20))); do
    [ -e "$WORK/exit" ] && { cat "$WORK/exit"; return 0; }
    sleep 0.05
  done
  fail "the program did not end"
}

expect_exit() {
  local want=$1 got
  got=$(wait_exit)
  [ "$got" = "$want" ] || fail "exit status $got, expected $want"
}

# The terminal is back in line mode with echo once the program has ended.
expect_sane_terminal() {
  for _ in $(seq 40); do [ -s "$WORK/stty" ] && break; sleep 0.05; done
  grep -qE '(^| )icanon' "$WORK/stty" || fail "terminal left without icanon: $(cat "$WORK/stty")"
  grep -qE '(^| )echo( |$)' "$WORK/stty" || fail "terminal left without echo"
}

# Writes bytes given as hex ("55 FF 00") into the other end of the pty pair.
send_hex() {
  local out=""
  for b in $*; do out+="\\x$b"; done
  printf "$out" > "$WORK/peer"
}
