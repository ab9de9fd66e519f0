# Shared helpers of the end-to-end tests: the real program runs in a tmux
# session of its own (80 x 25) with COM1 on one end of a socat pseudo-terminal
# pair; the tests write into the other end, type keys and read the screen.
set -euo pipefail

BIN=${BIN:?set BIN to the program}
E2E=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WORK=$(mktemp -d)
TM_NAME="spion-$$-$RANDOM"
TM=(tmux -u -L "$TM_NAME" -f /dev/null)
# The server's socket, which its end leaves behind.
TM_SOCKET="${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$TM_NAME"
stop_tmux() {
  "${TM[@]}" kill-server 2>/dev/null || true
  rm -f "$TM_SOCKET"
}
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
  stop_tmux
  [ -n "$SOCAT_PID" ] && kill "$SOCAT_PID" 2>/dev/null || true
  [ ${#PAIR_PIDS[@]} -eq 0 ] || kill "${PAIR_PIDS[@]}" 2>/dev/null || true
  [ -z "${SER2NET_PID:-}" ] || kill "$SER2NET_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# A fresh fixture for the next case of a table-driven script: no tmux
# session, no pty pair, an empty work folder.
fresh() {
  stop_tmux
  [ -n "$SOCAT_PID" ] && { kill "$SOCAT_PID" 2>/dev/null || true; wait "$SOCAT_PID" 2>/dev/null || true; }
  SOCAT_PID=""
  [ -n "$LINE_FD" ] && exec {LINE_FD}>&-
  LINE_FD=""
  rm -rf "${WORK:?}"/*
}

# The failure and the screen go to standard error, so that a failure in a
# command substitution is seen too.
fail() {
  {
    echo "FAIL: $*"
    if "${TM[@]}" has-session -t main 2>/dev/null; then
      echo "--- screen:"
      screen || true
    fi
  } >&2
  exit 1
}

# within SECONDS COMMAND...: until COMMAND succeeds, looked at every 50 ms;
# false once SECONDS have passed. The seconds bound a hang, not a timing:
# they are generous, as a loaded machine or a sanitizer build is slow.
within() {
  local end=$(( ${EPOCHREALTIME/./} + $1 * 1000000 ))
  shift
  until "$@"; do
    [ "${EPOCHREALTIME/./}" -lt "$end" ] || return 1
    sleep 0.05
  done
}
# How long a wait may take before it counts as a hang.
HANG=30
not() { ! "$@"; }

# A pty pair: the program opens $WORK/dev, the test writes into $WORK/peer.
start_pty_pair() {
  socat pty,raw,echo=0,link="$WORK/dev" pty,raw,echo=0,link="$WORK/peer" 2>"$WORK/socat.log" &
  SOCAT_PID=$!
  within $HANG test -e "$WORK/dev" -a -e "$WORK/peer" || fail "socat made no pty pair: $(cat "$WORK/socat.log")"
}

# A port of 127.0.0.1 that is free now.
free_port() { python3 -c "import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); print(s.getsockname()[1])"; }

# ser2net serving $WORK/dev with RFC 2217 on a free port of 127.0.0.1, once
# it takes connections: its port is $SER2NET_PORT, its process $SER2NET_PID.
# It is the binary of its package, run by the test alone (SER2NET_DIR); a
# second call starts it again on the same port.
start_ser2net() {
  SER2NET=${SER2NET:-$(bash "$E2E/ser2net.sh" "${SER2NET_DIR:?set SER2NET_DIR to a folder for ser2net}")}
  SER2NET_PORT=${SER2NET_PORT:-$(free_port)}
  cat > "$WORK/ser2net.yaml" <<EOF
%YAML 1.1
---
connection: &rcx
    accepter: telnet(rfc2217),tcp,127.0.0.1,$SER2NET_PORT
    connector: serialdev,$(readlink -f "$WORK/dev"),2400o81,local
EOF
  "$SER2NET" -n -d -c "$WORK/ser2net.yaml" > "$WORK/ser2net.log" 2>&1 & SER2NET_PID=$!
  within $HANG ser2net_listens || fail "ser2net does not take connections: $(cat "$WORK/ser2net.log")"
}
# Whether ser2net (still running) takes connections.
ser2net_listens() {
  kill -0 "$SER2NET_PID" 2>/dev/null || fail "ser2net ended: $(cat "$WORK/ser2net.log")"
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $SER2NET_PORT)).close()" 2>/dev/null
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
  within $HANG test -e "$WORK/$1" -a -e "$WORK/$2" || fail "no pty pair $1/$2"
}

# Runs the program with the given arguments in the tmux session; when it ends
# its exit status and the terminal settings are written to $WORK.
# PROGRAM_ENV: further arguments of env (TERM=dumb, -u TERM).
start_program() {
  rm -f "$WORK/exit" "$WORK/stty"  # a program's before
  local args=""
  for a in "$@"; do args+=" $(printf '%q' "$a")"; done
  local command="env ${PROGRAM_ENV:-} LANG=C.UTF-8 $BIN$args; echo \$? > $WORK/exit.tmp; mv $WORK/exit.tmp $WORK/exit; stty -a > $WORK/stty; sleep 600"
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
# handles PID SIGNAL: the process has its handler for SIGNAL in place
# (before, the signal would end it by the default action).
handles() { [ $(( 0x$(awk '/^SigCgt/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0) >> ($(kill -l "$2") - 1) & 1 )) -eq 1 ]; }
wait_handles() { within $HANG handles "$1" "$2" || fail "process $1 does not handle SIG$2"; }
# read_so_far PID: how many bytes the process has read (of its devices, its
# terminal, files) since it started.
read_so_far() { awk '/^rchar/ { print $2 }' "/proc/$1/io"; }
# has_lines FILE COUNT: FILE holds COUNT lines or more.
has_lines() { [ "$(wc -l < "$1")" -ge "$2" ]; }
# rcx_tshark ARGS...: tshark with the program's Wireshark plugin, as built
# (WIRESHARK_PLUGIN_DIR, which then stands for the installed plugins: it is
# found once). Wireshark takes no plugin folder from the environment of
# root, so there it runs as nobody, for whom the test's folder is opened;
# PLUGIN_RUNTIME is what a plugin built with the sanitizers needs.
rcx_tshark() {
  local plugins=${WIRESHARK_PLUGINS:?set WIRESHARK_PLUGINS to the built plugin folder}
  local as=()
  [ "$(id -u)" -ne 0 ] || { chmod a+rx "$WORK"; as=(setpriv --reuid=nobody --regid=nogroup --clear-groups); }
  # shellcheck disable=SC2086 # PLUGIN_RUNTIME: the sanitizer's settings, words apart
  "${as[@]}" env HOME="$WORK" WIRESHARK_PLUGIN_DIR="$plugins" ${PLUGIN_RUNTIME:-} tshark "$@"
}
# fields_of OUT TSHARK-ARGS...: every value of the one field the arguments
# ask for (-e), of every packet, one a line, in order, into OUT.
fields_of() {
  local out=$1; shift
  "$@" -T fields -E occurrence=a -E aggregator=$'\x1f' 2> "$WORK/tshark.err" | tr '\037' '\n' | grep -v '^$' > "$out" ||
    fail "tshark: $(cat "$WORK/tshark.err")"
}
# tshark_lines CAPTURE [ARGS...]: the lines the plugin names CAPTURE's
# packets with, one a line, in order, into $WORK/said.txt.
tshark_lines() {
  local capture=$1; shift
  fields_of "$WORK/said.txt" rcx_tshark -2 -r "$capture" -e rcx.line "$@"
}
# untimed FILE: its lines without a reply's time, which a replay measures
# from the capture's moments where the monitor measured its own.
untimed() { sed -E 's/ \([0-9]+ ms\)//' "$1"; }
# tshark_says CAPTURE LINES [FRAMING [BAUD]]: tshark with the program's
# plugin (-o rcx.framing:FRAMING, the --protocol= of the record, and
# -o rcx.baud:BAUD, its --baud) names the packets of CAPTURE as a replay of
# it names them, every line, in order, and those are the monitor's LINES
# as it recorded, but for a reply's time; a capture recorded with the
# protocol view on holds LINES as its packet comments.
tshark_says() {
  local capture=$1 lines=$2 framing=${3:-brickos} baud=${4:-2400}
  comments_say "$capture" "$lines"
  tshark_lines "$capture" -o "rcx.framing:$framing" -o "rcx.baud:$baud"
  "$BIN" --plain --protocol="$framing" --baud "$baud" --com1 "file:$capture,fast" > "$WORK/replay.txt"
  diff "$WORK/replay.txt" "$WORK/said.txt" > "$WORK/said.diff" ||
    fail "tshark's lines of $capture are not its replay's: $(cat "$WORK/said.diff")"
  diff <(untimed "$lines") <(untimed "$WORK/said.txt") > "$WORK/said.diff" ||
    fail "tshark's lines of $capture are not the monitor's: $(cat "$WORK/said.diff")"
}
# comments_say CAPTURE LINES: the capture's packet comments are LINES.
comments_say() {
  fields_of "$WORK/comments.txt" tshark -r "$1" -e frame.comment
  diff "$2" "$WORK/comments.txt" > "$WORK/comments.diff" ||
    fail "the comments of $1 are not the monitor's lines: $(cat "$WORK/comments.diff")"
}
# gone PID: the process has ended; wait_gone PID: until it has.
gone() { ! kill -0 "$1" 2>/dev/null; }
wait_gone() { within $HANG gone "$1" || fail "process $1 still runs after $HANG s"; }
# The program started by this test (others may run the same binary at once).
program_pid() { pgrep -f -n "^$BIN .*$WORK" || true; }
# The program running in the tmux pane (started by its shell).
pane_program() { pgrep -P "$("${TM[@]}" display -p -t main '#{pane_pid}')" -f "$BIN" || true; }

title() { "${TM[@]}" display -p -t main '#{pane_title}'; }
titled() { title | grep -qF -- "$1"; }
# wait_title TEXT: until the window title shows TEXT (the port's line, gone).
wait_title() { within $HANG titled "$1" || fail "the window title never showed '$1' (it is '$(title)')"; }
# wait_opened: until a program in plain mode, its notices in $WORK/err,
# says its device is open: it has set up its line, and shows every byte that
# comes from now on. (A second program empties $WORK/err before it starts:
# its own redirection may come only after the look.)
wait_opened() { within $HANG grep -q " opened$" "$WORK/err" || fail "the device was not opened: $(cat "$WORK/err")"; }
# wait_started: until the program shows its screen and the title names the
# line the system has programmed: its set-up clears the receiver (and what
# came in before it), so a byte sent from now on is shown.
wait_started() {
  wait_for "Hilfe   Setup"
  within $HANG line_named || fail "the window title never named the line (it is '$(title)')"
}
line_named() { title | grep -qE "COM[1-4] .* [0-9]+ [5-8][NEOLH][12]"; }
# wait_back: until the title no longer says the device is gone: it is open
# again, and what waited in it from before was dropped.
wait_back() { within $HANG not titled gone || fail "the device was not opened again (the title is '$(title)')"; }

shows() { screen | grep -qF -- "$1"; }
# The same, with the rows the terminal wrapped joined (a long path).
shows_joined() { "${TM[@]}" capture-pane -p -J -t main | grep -qF -- "$1"; }
# wait_for TEXT: until the screen shows TEXT. wait_without TEXT: until it no
# longer does; after a window's last key, the keys typed from then on are the
# main screen's (a window empties the keyboard buffer as it closes).
wait_for() { within $HANG shows "$1" || fail "the screen never showed '$1'"; }
wait_without() { within $HANG not shows "$1" || fail "the screen still shows '$1'"; }

# expect_exit STATUS: until the program has ended, with STATUS.
expect_exit() {
  within $HANG test -e "$WORK/exit" || fail "the program did not end"
  [ "$(cat "$WORK/exit")" = "$1" ] || fail "exit status $(cat "$WORK/exit"), expected $1"
}

# The terminal is back in line mode with echo and its output processing
# once the program has ended.
expect_sane_terminal() {
  within $HANG test -s "$WORK/stty" || fail "no terminal settings after the end"
  grep -qE '(^| )icanon' "$WORK/stty" || fail "terminal left without icanon: $(cat "$WORK/stty")"
  grep -qE '(^| )echo( |$)' "$WORK/stty" || fail "terminal left without echo"
  grep -qE '(^| )opost( |$)' "$WORK/stty" || fail "terminal left without output processing"
  grep -qE '(^| )onlcr( |$)' "$WORK/stty" || fail "terminal left without the newline mapping"
}

# Writes bytes given as hex ("55 FF 00") into the other end of the pty pair.
send_hex() {
  local out=""
  for b in $*; do out+="\\x$b"; done
  printf "$out" > "$WORK/peer"
}
