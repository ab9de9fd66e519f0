#!/usr/bin/env bash
# Captures of infrared light, made here from known bytes as the tools write
# them (LIRC's mode2 text, a Flipper Zero's .ir file, a sigrok .sr that
# sigrok-cli makes from a VCD trace), read by the program's own UART: the
# same lines as the raw bytes give, in the protocol and the hex view.
# Catches a kind of capture read wrong or not at all, a receiver that does
# not follow the programmed rate (a wrong rate must give damaged bytes, not
# silence, and each part of a fast download must read whole at its rate),
# one that a mark 5 % off or a clock 4 % off throws, a carrier capture not
# demodulated, a sigrok channel not followed, a Flipper file's signals out
# of order or unnamed, and --record NAME.ir or a pcapng of light that does
# not read back.
source "$(dirname "$0")/lib.sh"
gen() { python3 "$E2E/light.py" "$@"; }
# The program's lines; a reply's time after its request ("(0 ms)") is left
# out: it is the machine's timing, not the light's.
run() { timeout 60 "$BIN" --plain "$@" 2>>"$WORK/err" | sed 's/ ([0-9]* ms)$//'; }
hex() { echo "$1" | xxd -r -p > "$2"; }

# An Alive request and its reply, then a set-message packet, back to back.
BYTES=55FF0010EF10EF55FF00EF10EF1055FF00F70897688E71
SLOW=2400,8O1,$BYTES
# A fast Get versions at 4800 8N1, as nqc sends it after its nub.
FASTBYTES=FF15010305070B30
FAST=4800,8N1,$FASTBYTES
hex "$BYTES" "$WORK/raw.bin"
hex "$FASTBYTES" "$WORK/fast.bin"
for view in protocol hex; do run --$view --com1 "file:$WORK/raw.bin" > "$WORK/raw.$view"; done
[ -s "$WORK/raw.protocol" ] || fail "the raw bytes show nothing"

# A capture of the light of SEGMENT... as KIND, in FILE (a .sr through VCD).
capture() {
  local kind=$1 file=$2; shift 2
  if [ "$kind" = sigrok ]; then
    gen vcd "$WORK/trace.vcd" "$@"
    sigrok-cli -I vcd -i "$WORK/trace.vcd" -o "$file" || fail "sigrok-cli made no capture"
  else
    gen "$kind" "$file" "$@"
  fi
}
same_as_raw() {  # NAME SOURCE VIEW...: the views of SOURCE show what the raw bytes show
  local name=$1 source=$2; shift 2
  for view in "$@"; do
    run --$view --com1 "$source" > "$WORK/out" || fail "$name ($view): the program failed: $(cat "$WORK/err")"
    [ -s "$WORK/out" ] || fail "$name ($view): nothing shown: $(cat "$WORK/err")"
    diff "$WORK/raw.$view" "$WORK/out" > /dev/null || fail "$name ($view): $(diff "$WORK/raw.$view" "$WORK/out")"
  done
}

# kind, file, options of the capture, the source's options
while read -r kind file opts source_opts; do
  [ "$opts" = - ] && opts=""
  [ "$source_opts" = - ] && source_opts=""
  capture "$kind" "$WORK/$file" $opts "$SLOW"
  same_as_raw "$file $opts" "file:$WORK/$file$source_opts" protocol hex
done <<EOF
mode2 light.mode2 - -
flipper light.ir - -
sigrok light.sr - -
mode2 long-marks.mode2 --stretch=0.05 -
mode2 short-marks.mode2 --stretch=-0.05 -
flipper slow-clock.ir --scale=1.04 -
sigrok fast-clock.sr --scale=0.96 -
sigrok carrier.sr --carrier=38000 -
mode2 carrier.mode2 --carrier=38000 -
sigrok channel.sr --channel=2 ,channel=2
sigrok carrier.sr --carrier=38000 -
mode2 carrier.mode2 --carrier=38000 -
sigrok channel.sr --channel=2 ,channel=2
EOF

# At another rate the light gives damaged bytes, as on a real port.
for file in light.mode2 light.ir light.sr; do
  run --protocol --baud 4800 --com1 "file:$WORK/$file" > "$WORK/out"
  grep -q "Noise\|Damaged" "$WORK/out" || fail "$file at 4800: no damaged bytes: $(cat "$WORK/out")"
  not diff -q "$WORK/raw.protocol" "$WORK/out" > /dev/null || fail "$file at 4800 reads as at 2400"
done
# Another channel of the sigrok capture holds other bytes; one it lacks is
# named with those it has.
run --hex --com1 "file:$WORK/channel.sr,channel=0" > "$WORK/out"
[ "$(cat "$WORK/out")" = "AA 55" ] || fail "channel 0: $(cat "$WORK/out")"
not run --hex --com1 "file:$WORK/channel.sr,channel=7" > /dev/null
grep -q "channel.sr (a sigrok capture): has no logic channel 7 (its channels: 0 (D0), 1 (D1), 2 (D2))" "$WORK/err" ||
  fail "the missing channel: $(cat "$WORK/err")"

# A fast download, 2400 8O1 then 4800 8N1 half a second later: each part
# reads whole at its own rate. (The protocol view following the download by
# itself reads it in one run; here each rate is given with --baud.)
capture mode2 "$WORK/download.mode2" "$SLOW" "$FAST"
run --hex --baud 4800 --format 8N1 --com1 "file:$WORK/fast.bin" > "$WORK/fast.hex"
run --hex --com1 "file:$WORK/download.mode2" > "$WORK/out"
[ "$(head -n "$(wc -l < "$WORK/raw.hex")" "$WORK/out")" = "$(cat "$WORK/raw.hex")" ] || fail "the slow part: $(cat "$WORK/out")"
run --hex --baud 4800 --format 8N1 --com1 "file:$WORK/download.mode2" > "$WORK/out"
[ "$(tail -n 1 "$WORK/out")" = "$(cat "$WORK/fast.hex")" ] || fail "the fast part: $(cat "$WORK/out")"

# A Flipper file's signals in order, each named as it comes.
capture flipper "$WORK/signals.ir" --signals "$SLOW" "$FAST"
: > "$WORK/err"
run --hex --com1 "file:$WORK/signals.ir" > /dev/null
grep -o 'signal "Part_[0-9]"' "$WORK/err" | tr '\n' ' ' | grep -qx 'signal "Part_1" signal "Part_2" ' ||
  fail "the signals' names: $(cat "$WORK/err")"

# --record NAME.ir keeps the light a tower sends; a pcapng of light keeps
# the bytes and names its source; both read back to the same lines.
run --hex --com1 "file:$WORK/raw.bin" --record "$WORK/recorded.ir" > /dev/null
head -n 1 "$WORK/recorded.ir" | grep -qx "Filetype: IR signals file" || fail "the record is no Flipper file"
same_as_raw "recorded.ir" "file:$WORK/recorded.ir" protocol hex
run --hex --com1 "file:$WORK/light.mode2" --record "$WORK/light.pcapng" > /dev/null
grep -aq "COM1 file:$WORK/light.mode2" "$WORK/light.pcapng" || fail "the capture does not name its source"
same_as_raw "light.pcapng" "file:$WORK/light.pcapng" protocol hex

# --list says what the files are; a LIRC path that is none is refused with
# the fix.
"$BIN" --list --com1 "file:$WORK/light.sr" --com2 "file:$WORK/light.mode2" --com3 lirc:/dev/null > "$WORK/list"
grep -q "^COM1 .* a sigrok capture of [0-9]* bytes" "$WORK/list" || fail "--list: $(cat "$WORK/list")"
grep -q "^COM2 .* a mode2 text of infrared timings" "$WORK/list" || fail "--list: $(cat "$WORK/list")"
grep -q "^COM3  lirc:/dev/null  no LIRC device" "$WORK/list" || fail "--list: $(cat "$WORK/list")"
: > "$WORK/err"
not run --com1 "lirc:$WORK/lirc0"
grep -q "$WORK/lirc0: not there: load the IR receiver's driver" "$WORK/err" || fail "lirc: $(cat "$WORK/err")"
echo "light: ok"
