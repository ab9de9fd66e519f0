#!/usr/bin/env bash
# Alt-H opens the help window over running traffic; a key puts the screen back
# and the bytes that came meanwhile are shown afterwards.
source "$(dirname "$0")/lib.sh"
start_pty_pair
start_program --com1 "$WORK/dev"
wait_started
send_hex 55 FF 00 F7 08 97 68 8E 71
wait_for "Message from Master: \$97"
before=$(screen)
keys M-h
wait_for "╔══════════╡ Infrarot-Spion: Hilfe ╞═══════════╗"
wait_for "< Weiter mit beliebiger Taste >"
screen | grep -qF "Datei rcx_message.nqh dekodiert und" || fail "help text missing"
send_hex 55 FF 00 F7 08 0D F2 04 FB
sleep 0.3
screen | grep -qF "Message from Slave" && fail "a byte was shown while the help window was open"
keys x
wait_for "Message from Slave: \$0D -> Sensor S1 = 1, S2 = 0, S3 = 1."
screen | grep -qF "Infrarot-Spion: Hilfe" && fail "the help window did not close"
[ "$(screen | head -2)" = "$(echo "$before" | head -2)" ] || fail "the screen was not put back"
keys M-x
expect_exit 0

# Over the simulated bricks too.
"${TM[@]}" kill-server; rm -f "$WORK/exit"
start_program --com1 sim
wait_for "Message from"
keys M-h
wait_for "< Weiter mit beliebiger Taste >"
keys Enter
wait_without "Weiter mit"
keys M-x
expect_exit 0
echo "help: ok"
