#!/usr/bin/env bash
# Plain output: decoding a capture to standard output, hex, the options'
# errors, signals, and the same lines as the full screen shows.
source "$(dirname "$0")/lib.sh"

bytes() { local out=""; for b in $*; do out+="\\x$b"; done; printf "$out"; }
{
  bytes 55 FF 00 F7 08 97 68 8E 71                       # worked example 1: master
  bytes 55 FF 00 F7 08 0D F2 04 FB                       # 2: slave
  bytes FF 00 F7 08 0D F2 04 FB                          # 3: lost header
  bytes 55 FF 00 F7 08 0D F3 04 FB                       # 4: bad complement
  bytes 55 FF 00 F7 08 0D F2 04 FA                       # 4: bad checksum complement
  bytes 55 FF 00 F7 08 21 DE 18 E7                       # 5: unrecognised
} > "$WORK/examples.bin"

expected_tolerant='Message from Master: $97 -> Motor ABC  Fwd,  Geschwindigkeit = 7.
Message from Slave: $0D -> Sensor S1 = 1, S2 = 0, S3 = 1.
Message from Slave: $0D -> Sensor S1 = 1, S2 = 0, S3 = 1.
Fehler in Message $0D !
Message from Slave: $0D -> Sensor S1 = 1, S2 = 0, S3 = 1.
Unbekannte Message: $21 !
'
expected_strict='Message from Master: $97 -> Motor ABC  Fwd,  Geschwindigkeit = 7.
Message from Slave: $0D -> Sensor S1 = 1, S2 = 0, S3 = 1.
Fehler in Message $0D !
Fehler in Message $0D !
Unbekannte Message: $21 !
'
got=$("$BIN" --plain --com1 "file:$WORK/examples.bin,fast"; echo "exit=$?")
[ "$got" = "${expected_tolerant}exit=0" ] || fail "tolerant decoding gave: $got"
got=$("$BIN" --plain --strict --com1 "file:$WORK/examples.bin,fast"; echo "exit=$?")
[ "$got" = "${expected_strict}exit=0" ] || fail "strict decoding gave: $got"
# At line speed (2400 bit/s) the same lines, and it ends by itself too.
got=$(timeout 60 "$BIN" --plain --com1 "file:$WORK/examples.bin")
[ "$got
" = "$expected_tolerant" ] || fail "paced replay gave: $got"

# Hex: 26 bytes a line.
got=$("$BIN" --plain --hex --com1 "file:$WORK/examples.bin,fast")
[ "$(echo "$got" | head -1)" = "55 FF 00 F7 08 97 68 8E 71 55 FF 00 F7 08 0D F2 04 FB FF 00 F7 08 0D F2 04 FB" ] ||
  fail "hex gave: $got"
[ "$(echo "$got" | wc -l)" -eq 3 ] || fail "hex lines: $got"

# Colours only when asked or on a terminal; timestamps lead each line.
# (Output is taken whole first: a reader that leaves early ends the program
# with SIGPIPE, as it should.)
out=$("$BIN" --plain --com1 "file:$WORK/examples.bin,fast")
echo "$out" | grep -q $'\e' && fail "colour codes in a pipe"
out=$("$BIN" --plain --color=always --com1 "file:$WORK/examples.bin,fast")
echo "$out" | grep -q $'\e\\[0;92mMessage from Master' || fail "no colour with --color=always"
out=$("$BIN" --plain --timestamps --com1 "file:$WORK/examples.bin,fast")
echo "$out" | head -1 | grep -qE '^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{2} Message from Master' || fail "no timestamp"

# Every bad value: exit status 1 and one line.
for args in "--baud 1234" "--format 8Q1" "--irq 9" "--color=pink --plain" "--frobnicate" "--com1"; do
  set +e
  # shellcheck disable=SC2086
  out=$("$BIN" $args 2>&1 </dev/null); code=$?
  set -e
  [ $code -eq 1 ] || fail "'$args' gave exit status $code"
  [ "$(echo "$out" | wc -l)" -eq 1 ] || fail "'$args' gave more than one line: $out"
done

# On a live line: SIGINT is Ctrl-Break (255), SIGTERM ends it by the signal.
start_pty_pair
for sig in INT TERM; do
  : > "$WORK/err"
  "$BIN" --plain --com1 "$WORK/dev" > "$WORK/out.txt" 2> "$WORK/err" &
  pid=$!
  wait_opened
  send_hex 55 FF 00 F7 08 0D F2 04 FB
  within $HANG grep -q "Message from Slave" "$WORK/out.txt" || fail "a packet on the live line was not shown"
  kill -$sig $pid
  set +e; wait $pid; code=$?; set -e
  want=255; [ $sig = TERM ] && want=143
  [ $code -eq $want ] || fail "SIG$sig gave exit status $code"
done

# The same lines as the full-screen program shows, on a small capture.
start_program --com1 "file:$WORK/examples.bin"
wait_for "Unbekannte Message: \$21 !"
full=$(screen | sed -n '2,7p')
[ "$full
" = "$expected_tolerant" ] || fail "the full screen showed other lines: $full"
keys M-x
expect_exit 0

# A protocol line longer than any row, whole in plain output and in the log
# (the screen goes on in the next rows); catches a line cut to the row.
python3 - "$WORK/long.bin" <<'PY'
import sys
data = [0x4C, 0x45, 0x47, 0x4F, 0xAE] + [0x80] * 60  # no pair of 80s fits as the checksum
frame = bytearray([0x55, 0xFF, 0x00, 0xA5, 0x5A])
for d in data:
    frame += bytes([d, d ^ 0xFF])
s = (0xA5 + sum(data)) & 0xFF
open(sys.argv[1], "wb").write(frame + bytes([s, s ^ 0xFF]))
PY
long="Request \$A5 Unlock firmware: key 4C 45 47 4F AE, 60 bytes more than it takes:$(printf ' 80%.0s' $(seq 60))"
"$BIN" --plain --protocol --log "$WORK/long.log" --com1 "file:$WORK/long.bin,fast" > "$WORK/long.txt"
[ "$(cat "$WORK/long.txt")" = "$long" ] || fail "the plain line is not whole: $(cat "$WORK/long.txt")"
[ "$(cat "$WORK/long.log")" = "$long" ] || fail "the logged line is not whole: $(cat "$WORK/long.log")"
[ ${#long} -ge 200 ] || fail "the line is only ${#long} columns"
echo "plain: ok"
