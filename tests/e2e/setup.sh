#!/usr/bin/env bash
# Alt-S changes the line; Return programs the real device with it.
source "$(dirname "$0")/lib.sh"
start_pty_pair
hold_line
start_program --com1 "$WORK/dev"
wait_started

speed_is() { [ "$(line_settings | cut -d' ' -f1)" = "$1" ]; }
expect_speed() { within $HANG speed_is "$1" || fail "device speed $(line_settings | cut -d' ' -f1), expected $1"; }
# The window title names the line once the system has programmed all of it
# (the device's speed comes first, then the receiver is cleared).
expect_line() { wait_title "COM1 $WORK/dev $1"; expect_speed "${1%% *}"; }

expect_speed 2400
keys M-s
wait_for "IR-Spion - Setup"
keys -
wait_for "Baudrate (+ -) : 1920"
keys Enter
wait_without "IR-Spion - Setup"
expect_line "1920 8O1"

keys M-s; wait_for "IR-Spion - Setup"
for _ in 1 2 3 4 5 6; do keys +; done
wait_for "Baudrate (+ -) : 4800"
keys L Enter
expect_line "4800 8L1"
# A pty keeps PARODD and CMSPAR (mark parity) but clears PARENB.
[ "$(line_settings | cut -d' ' -f3,4)" = "1 1" ] || fail "no mark parity on the device: $(line_settings)"

# Esc keeps the settings: the window shows 4800 mark again.
keys M-s; wait_for "IR-Spion - Setup"
keys - - N
wait_for "Datenformat : 8 N 1"
keys Escape
wait_without "IR-Spion - Setup"
keys M-s; wait_for "Baudrate (+ -) : 4800"
wait_for "Datenformat : 8 L 1"
# Back to the bricks' line, and D switches to the hex view.
keys / '*' O
for _ in 1 2 3 4 5; do keys -; done
keys D
wait_for "RCX-Messages dekodieren (D) : Nein"
keys Enter
expect_line "2400 8O1"
send_hex 01 02 FE 55
wait_for "01 02 FE 55"
keys M-x
expect_exit 0

# Bytes that come while the setup is open are dropped as it closes (the
# FIFO is cleared), as on a real PC, but not without a word: the notice
# counts each one as the line brought it (the pty doubles every 0xFF).
"${TM[@]}" kill-server; rm -f "$WORK/exit"
start_program --com1 "$WORK/dev"
wait_started
keys M-s; wait_for "IR-Spion - Setup"
pid=$(pane_program)
before=$(read_so_far "$pid")
send_hex $(for _ in $(seq 12); do printf '55 FF 00 '; done) 01
# Until the program has read them (the kernel gives 49: each 0xFF doubled).
taken() { [ "$(read_so_far "$pid")" -ge $((before + 49)) ]; }
within $HANG taken || fail "the program read $(($(read_so_far "$pid") - before)) of 49 bytes"
keys Escape
wait_without "IR-Spion - Setup"
keys M-x
expect_exit 0
wait_for "COM1: the setup dropped 37 bytes that had come in"

# On the simulated bricks: 4800 bit/s garbles the line, 2400 brings it back.
# The log holds every line the monitor's window shows, the raw record every
# byte the port took.
"${TM[@]}" kill-server; rm -f "$WORK/exit"
start_program --com1 sim --log "$WORK/log.txt" --record "$WORK/line.bin"
wait_for "Message from"
decoded() { grep -c "Message from" "$WORK/log.txt" || true; }
keys M-s; wait_for "IR-Spion - Setup"
for _ in 1 2 3 4 5; do keys +; done
wait_for "Baudrate (+ -) : 4800"
keys Enter
wait_title "COM1 sim 4800 8O1"
before=$(decoded)
# Until the port has taken five packets' worth at 4800 bit/s: at 2400 they
# would be five decoded lines.
recorded() { stat -c %s "$WORK/line.bin"; }
since=$(recorded)
garbled() { [ "$(recorded)" -ge $((since + 45)) ]; }
within $HANG garbled || fail "the port took $(($(recorded) - since)) of 45 bytes at 4800 bit/s"
# Garbled bytes give no decoded line (at most error lines); one packet the
# system had taken before the dialog may still be decoded after it.
[ "$(decoded)" -le $((before + 1)) ] || fail "decoded lines kept coming at 4800 bit/s: $(tail -5 "$WORK/log.txt")"
keys M-s; wait_for "IR-Spion - Setup"
for _ in 1 2 3 4 5; do keys -; done
wait_for "Baudrate (+ -) : 2400"
keys Enter
wait_title "COM1 sim 2400 8O1"
before=$(decoded)
decoding() { [ "$(decoded)" -gt "$before" ]; }
within $HANG decoding || fail "decoding did not come back at 2400 bit/s: $(tail -5 "$WORK/log.txt")"
keys M-x
expect_exit 0
echo "setup: ok"
