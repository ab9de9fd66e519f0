#!/usr/bin/env bash
# --keepalive: the serial tower gets a 0xFF about once a period while the
# line is quiet; its echo neither shows nor shifts the framing of a packet
# right behind it. Without the option not a byte goes out.
source "$(dirname "$0")/lib.sh"
here=$(dirname "$0")
start_pty_pair

# The tower answers before the program starts, as a real one would.
tower() {
  python3 "$here/tower.py" "$WORK/peer" "$@" > "$WORK/sent" &
  tower_pid=$!
  sleep 0.4
}
stop() {
  kill -TERM $pid; wait $pid 2>/dev/null || true
  wait $tower_pid
  sent=$(cat "$WORK/sent")
}

# Hex view: an echo would show as "FF".
tower 3.8
"$BIN" --plain --hex --keepalive=1 --com1 "$WORK/dev" > "$WORK/hex.txt" &
pid=$!
sleep 3.2
stop
[ "$sent" -ge 2 ] && [ "$sent" -le 5 ] || fail "the tower got $sent keep-alives in 3.2 s (about one a second expected)"
grep -q "FF" "$WORK/hex.txt" && fail "an echo was shown: $(cat "$WORK/hex.txt")"

# Decoding: a packet right behind each echo decodes (no lost-header frame).
tower 2.8 "55FF00F7080DF204FB"
"$BIN" --plain --keepalive=1 --com1 "$WORK/dev" > "$WORK/dec.txt" &
pid=$!
sleep 2.2
stop
[ "$(grep -c 'Message from Slave: \$0D' "$WORK/dec.txt")" -ge 2 ] || fail "packets behind echoes: $(cat "$WORK/dec.txt")"
grep -q "Fehler" "$WORK/dec.txt" && fail "an echo shifted the framing: $(cat "$WORK/dec.txt")"

# Without the option nothing is written to the device.
tower 5.6
"$BIN" --plain --com1 "$WORK/dev" > /dev/null &
pid=$!
sleep 5
stop
[ "$sent" -eq 0 ] || fail "without --keepalive the device got $sent bytes"
echo "keepalive: ok"
