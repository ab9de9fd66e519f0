#!/usr/bin/env bash
# Bytes written to a pseudo-terminal reach the program through the emulated
# UART and its interrupt handler and show as decoded lines in their colours.
source "$(dirname "$0")/lib.sh"
start_pty_pair
start_program --com1 "$WORK/dev"
wait_started

send_hex 55 FF 00 F7 08 97 68 8E 71
wait_for "Message from Master: \$97 -> Motor ABC  Fwd,  Geschwindigkeit = 7."
send_hex 55 FF 00 F7 08 0D F2 04 FB
wait_for "Message from Slave: \$0D -> Sensor S1 = 1, S2 = 0, S3 = 1."
send_hex FF 00 F7 08 0D F2 04 FB 55 FF 00 F7 08 0D F3 04 FB 55 FF 00 F7 08 21 DE 18 E7
wait_for "Unbekannte Message: \$21 !"
out=$(screen)
[ "$(echo "$out" | grep -c 'Message from Slave: \$0D')" -eq 2 ] || fail "the packet with the lost header was not decoded"
echo "$out" | grep -qF 'Fehler in Message $0D !' || fail "no error line"

# Colours: slave lines light magenta, master lines light green (bright
# colours, or bold on a terminal with 8).
colours=$(screen_colours)
echo "$colours" | grep -a 'Message from Slave' | grep -qE $'\e\\[(95|35)m' || fail "slave line not in light magenta"
echo "$colours" | grep -a 'Message from Master' | grep -qE $'\e\\[(92|32)m' || fail "master line not in light green"
keys M-x
expect_exit 0
"${TM[@]}" kill-server

# The simulated bricks' conversation scrolls by.
rm -f "$WORK/exit"
start_program --com1 sim
wait_for "Message from Master"
wait_for "Message from Slave"
keys M-x
expect_exit 0
echo "monitor: ok"
