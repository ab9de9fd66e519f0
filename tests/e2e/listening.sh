#!/usr/bin/env bash
# Why the screen stays empty, said: start-ups on a pty pair in --plain, each
# with what the program must say or show once packets come in, and a
# replay's end in the full screen. Catches bytes on a port the monitor does
# not listen to that are lost in silence (and missing from its --record), a
# wrong interrupt line that shows nothing without a word, --port or a bare
# device argument that is refused or listens elsewhere, and a file: source
# on a character device that never ends.
source "$(dirname "$0")/lib.sh"

# An unrecognised message: nothing the simulated bricks send reads so.
packet="55 FF 00 F7 08 21 DE 18 E7"
shown='Unbekannte Message: $21 !'
# 72 of them, 648 bytes, into FILE.
packets() { local one=""; for b in $packet; do one+="\\x$b"; done; for _ in $(seq 72); do printf "$one"; done > "$1"; }

# WHAT | where (err: the notices, out: the lines) | the text | the arguments
# (@DEV@ is the program's end of the pty pair, @WORK@ the work folder).
cases=(
  "bytes on a port not listened to|err|COM2 (@DEV@) receives bytes, but the monitor listens to COM1: start with --port COM2 to hear it|--com1 sim --com2 @DEV@ --record COM2=@WORK@/com2.bin"
  "--port COM2 listens to COM2|out|$shown|--com1 sim --com2 @DEV@ --port COM2"
  "a wrong --irq|err|COM1 signals on IRQ 4, the monitor listens on IRQ 3: nothing will be shown (start with --irq 4 to change)|--irq 3 --com1 @DEV@"
  "a bare device is COM1|out|$shown|@DEV@"
  "a second bare source is COM2|err|COM2 (@DEV@) receives bytes, but the monitor listens to COM1|sim @DEV@"
)
for row in "${cases[@]}"; do
  IFS='|' read -r what stream text args <<<"$row"
  fresh
  packets "$WORK/packets.bin"
  start_pty_pair
  dev=$WORK/dev
  text=${text//@DEV@/$dev}
  args=${args//@DEV@/$dev}
  args=${args//@WORK@/$WORK}
  : > "$WORK/err"
  # shellcheck disable=SC2086
  "$BIN" --plain $args > "$WORK/out" 2> "$WORK/err" & PLAIN_PID=$!
  wait_opened
  cat "$WORK/packets.bin" > "$WORK/peer"
  within $HANG grep -qF -- "$text" "$WORK/$stream" ||
    fail "$what: no '$text' on std$stream; out: $(head -5 "$WORK/out"), err: $(cat "$WORK/err")"
  case $what in
    "a wrong --irq") [ ! -s "$WORK/out" ] || fail "$what: lines shown: $(head -3 "$WORK/out")" ;;
    "bytes on a port not listened to")
      # The record holds every byte the port received, as the listened
      # port's would, though its UART was never read.
      within $HANG cmp -s "$WORK/packets.bin" "$WORK/com2.bin" ||
        fail "$what: the record holds $(stat -c %s "$WORK/com2.bin") of 648 bytes"
      grep -qF "$shown" "$WORK/out" && fail "$what: COM2's packets were shown" ;;
  esac
  [ $stream = out ] || [ "$(grep -cF -- "$text" "$WORK/err")" -eq 1 ] || fail "$what: said more than once: $(cat "$WORK/err")"
  stop_plain
done

# A file: source on a character device ends at its end, as an empty file
# does: at once, with exit status 0.
for source in "--com1 file:/dev/null,fast" "file:/dev/null"; do
  # shellcheck disable=SC2086
  timeout $HANG "$BIN" --plain $source > "$WORK/out" 2>&1 || fail "--plain $source gave exit status $?: $(cat "$WORK/out")"
  [ ! -s "$WORK/out" ] || fail "--plain $source wrote: $(cat "$WORK/out")"
done

# The full screen says when a replay has ended: the title, the status line
# (on a terminal larger than 80 x 25), and the notices printed at the end.
fresh
packets "$WORK/replay.bin"
BIN=$(readlink -f "$BIN")
cd "$WORK"  # a short name: the status line has room for all it says
start_program --com1 "file:replay.bin,fast"
"${TM[@]}" resize-window -t main -x 100 -y 30
wait_title "replay ended: 648 bytes"
wait_for "(replay ended: 648 bytes) | 648 bytes"
keys M-x
expect_exit 0
within $HANG shows "replay ended: 648 bytes" || fail "the notices at the end do not say that the replay ended"
echo "listening: ok"
