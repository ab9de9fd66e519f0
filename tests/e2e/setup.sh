#!/usr/bin/env bash
# Alt-S changes the line; Return programs the real device with it.
source "$(dirname "$0")/lib.sh"
start_pty_pair
hold_line
start_program --com1 "$WORK/dev"
wait_for "Hilfe   Setup"

expect_speed() {
  local got; got=$(line_settings | cut -d' ' -f1)
  [ "$got" = "$1" ] || fail "device speed $got, expected $1"
}

expect_speed 2400
keys M-s
wait_for "IR-Spion - Setup"
keys -
wait_for "Baudrate (+ -) : 1920"
keys Enter
wait_for "Hilfe   Setup"
for _ in $(seq 20); do screen | grep -qF "IR-Spion - Setup" || break; sleep 0.05; done
expect_speed 1920

keys M-s; wait_for "IR-Spion - Setup"
for _ in 1 2 3 4 5 6; do keys +; done
wait_for "Baudrate (+ -) : 4800"
keys L Enter
sleep 0.3
expect_speed 4800
# A pty keeps PARODD and CMSPAR (mark parity) but clears PARENB.
[ "$(line_settings | cut -d' ' -f3,4)" = "1 1" ] || fail "no mark parity on the device: $(line_settings)"

# Esc keeps the settings: the window shows 4800 mark again.
keys M-s; wait_for "IR-Spion - Setup"
keys - - N
wait_for "Datenformat : 8 N 1"
keys Escape
sleep 0.3
keys M-s; wait_for "Baudrate (+ -) : 4800"
wait_for "Datenformat : 8 L 1"
# Back to the bricks' line, and D switches to the hex view.
keys / '*' O
for _ in 1 2 3 4 5; do keys -; done
keys D
wait_for "RCX-Messages dekodieren (D) : Nein"
keys Enter
sleep 0.3
expect_speed 2400
send_hex 01 02 FE 55
wait_for "01 02 FE 55"
keys M-x
expect_exit 0

# Bytes that come while the setup is open are dropped as it closes (the
# FIFO is cleared), as on a real PC, but not without a word: the notice
# counts each one as the line brought it (the pty doubles every 0xFF).
"${TM[@]}" kill-server; rm -f "$WORK/exit"
start_program --com1 "$WORK/dev"
wait_for "Hilfe   Setup"
keys M-s; wait_for "IR-Spion - Setup"
send_hex $(for _ in $(seq 12); do printf '55 FF 00 '; done) 01
sleep 0.3
keys Escape
for _ in $(seq 40); do screen | grep -qF "IR-Spion - Setup" || break; sleep 0.05; done
keys M-x
expect_exit 0
wait_for "COM1: the setup dropped 37 bytes that had come in"

# On the simulated bricks: 4800 bit/s garbles the line, 2400 brings it back.
"${TM[@]}" kill-server; rm -f "$WORK/exit"
start_program --com1 sim
wait_for "Message from" 5
keys M-s; wait_for "IR-Spion - Setup"
for _ in 1 2 3 4 5; do keys +; done
wait_for "Baudrate (+ -) : 4800"
keys Enter
sleep 0.3
last_line() { screen | grep -v '^ *$' | tail -1; }
decoded=$(screen | grep -c "Message from" || true)
sleep 3
# Garbled bytes give no decoded line (at most error lines).
[ "$(screen | grep -c "Message from" || true)" -le "$decoded" ] || fail "decoded lines kept coming at 4800 bit/s"
keys M-s; wait_for "IR-Spion - Setup"
for _ in 1 2 3 4 5; do keys -; done
wait_for "Baudrate (+ -) : 2400"
keys Enter
sleep 0.3
before=$(screen)
for _ in $(seq 100); do
  [ "$(screen)" != "$before" ] && last_line | grep -q "Message from" && break
  sleep 0.05
done
last_line | grep -q "Message from" || fail "decoding did not come back at 2400 bit/s"
keys M-x
expect_exit 0
echo "setup: ok"
