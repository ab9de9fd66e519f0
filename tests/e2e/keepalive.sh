#!/usr/bin/env bash
# --keepalive: the serial tower gets a 0xFF about once a period while the
# line is quiet; its echo neither shows nor shifts the framing of a packet
# right behind it. Without the option not a byte goes out.
source "$(dirname "$0")/lib.sh"
start_pty_pair

# The tower answers before the program starts, as a real one would.
tower() {
  : > "$WORK/sent"  # not the last tower's
  python3 "$E2E/tower.py" "$WORK/peer" "$@" > "$WORK/sent" &
  tower_pid=$!
  within $HANG grep -q ready "$WORK/sent" || fail "the tower did not start"
}
keepalives() { grep -c '^[0-9]' "$WORK/sent" || true; }
sent() { [ "$(keepalives)" -ge "$1" ]; }
stop() {
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  kill -TERM "$tower_pid"; wait "$tower_pid" 2>/dev/null || true
}

# Hex view: an echo would show as "FF". Three keep-alives a period apart
# (one at once), not a flood of them.
tower
"$BIN" --plain --hex --keepalive=1 --com1 "$WORK/dev" > "$WORK/hex.txt" 2> "$WORK/err" &
pid=$!
within $HANG sent 3 || fail "the tower got $(keepalives) keep-alives"
stop
python3 - "$WORK/sent" <<'PY' || fail "keep-alives closer than a period: $(cat "$WORK/sent")"
import sys
times = [float(t) for t in open(sys.argv[1]).read().split()[1:]]
assert times[2] - times[0] > 1.0, times
PY
grep -q "FF" "$WORK/hex.txt" && fail "an echo was shown: $(cat "$WORK/hex.txt")"

# Decoding: a packet right behind each echo decodes (no lost-header frame).
tower "55FF00F7080DF204FB"
"$BIN" --plain --keepalive=1 --com1 "$WORK/dev" > "$WORK/dec.txt" 2> "$WORK/err" &
pid=$!
decoded() { [ "$(grep -c 'Message from Slave: \$0D' "$WORK/dec.txt")" -ge 2 ]; }
within $HANG decoded || fail "packets behind echoes: $(cat "$WORK/dec.txt")"
stop
grep -q "Fehler" "$WORK/dec.txt" && fail "an echo shifted the framing: $(cat "$WORK/dec.txt")"

# Without the option nothing is written to the device: it would have sent a
# keep-alive at once and another after a period.
tower
: > "$WORK/err"
"$BIN" --plain --com1 "$WORK/dev" > /dev/null 2> "$WORK/err" &
pid=$!
wait_opened
sleep 1.5
stop
[ "$(keepalives)" -eq 0 ] || fail "without --keepalive the device got $(keepalives) bytes"
echo "keepalive: ok"
