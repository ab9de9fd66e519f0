#!/usr/bin/env bash
# Faults: the device goes away and comes back, the terminal shrinks and grows,
# signals of every kind end the program cleanly.
source "$(dirname "$0")/lib.sh"
start_pty_pair
start_program --com1 "$WORK/dev"
wait_started
send_hex 55 FF 00 F7 08 0D F2 04 FB
wait_for "Message from Slave: \$0D"

# Unplugged: the pty pair disappears. The program keeps running...
kill "$SOCAT_PID"; wait "$SOCAT_PID" 2>/dev/null || true
wait_title "2400 8O1 gone"
[ -n "$(program_pid)" ] || fail "the program ended when its device went away"
# ...and a new device at the same path is opened on its own.
start_pty_pair
wait_back
send_hex 55 FF 00 F7 08 97 68 8E 71
wait_for "Message from Master: \$97"

# A terminal smaller than 80 x 25: a plain request, then the screen again,
# with the packet that came meanwhile (once the program has read it: the
# pty doubles its 0xFF).
"${TM[@]}" resize-window -t main -x 60 -y 20
wait_for "braucht ein Terminal von 80"
pid=$(pane_program)
before=$(read_so_far "$pid")
send_hex 55 FF 00 F7 08 0F F0 06 F9
read_packet() { [ "$(read_so_far "$pid")" -ge $((before + 10)) ]; }
within $HANG read_packet || fail "the program did not read the packet while the terminal was small"
"${TM[@]}" resize-window -t main -x 80 -y 25
wait_for "Message from Slave: \$0F"
wait_for "Hilfe   Setup"
keys M-x
expect_exit 0
expect_sane_terminal

# Signals: SIGINT is a break (255); a fatal signal still restores the
# terminal and the program dies of it (128 + 11); so do the core-dumping
# SIGTRAP and SIGSYS, which left the terminal raw once.
for case in "INT 255" "SEGV 139" "ABRT 134" "TRAP 133" "SYS 159" "TERM 143"; do
  set -- $case
  "${TM[@]}" kill-server; rm -f "$WORK/exit" "$WORK/stty"
  start_program --com1 "$WORK/dev"
  wait_for "Hilfe   Setup"
  kill -"$1" "$(program_pid)"
  expect_exit "$2"
  expect_sane_terminal
done
echo "faults: ok"
