#!/usr/bin/env bash
# The protocol view on a real program download: nqc downloads and runs a
# small program on a stand-in brick behind a pty "tower"; the monitor, given
# --plain --protocol, watches a copy of both directions, and names every
# request and every reply in order, with no Damaged or Noise line. The same
# capture replayed with file:,fast gives the same lines. tshark with the
# program's dissector names the same packets in the same order, from the
# capture the monitor recorded.
source "$(dirname "$0")/lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)
command -v nqc >/dev/null || { echo "protocol: nqc is missing"; exit 1; }
command -v tshark >/dev/null || { echo "protocol: tshark is missing"; exit 1; }

pair() {  # NAME-A NAME-B: a pty pair, the caller's to stop
  socat pty,raw,echo=0,link="$WORK/$1" pty,raw,echo=0,link="$WORK/$2" 2>/dev/null &
  PIDS+=($!)
  for _ in $(seq 100); do [ -e "$WORK/$1" ] && [ -e "$WORK/$2" ] && return 0; sleep 0.05; done
  fail "no pty pair $1/$2"
}
PIDS=()
trap 'kill "${PIDS[@]}" 2>/dev/null; cleanup' EXIT
pair tower rcx
pair monitor copy
cat > "$WORK/prog.nqc" <<'NQC'
task main()
{
    On(OUT_A);
    Wait(100);
    Off(OUT_A);
}
NQC
"$BIN" --plain --protocol ${STAMPS:-} --com1 "$WORK/monitor" --record "$WORK/monitor.pcapng" > "$WORK/live.txt" \
  2>/dev/null & monitor=$!
python3 "$HERE/brick.py" "$WORK/rcx" "$WORK/copy" "$WORK/capture.bin" 1.5 & brick=$!
sleep 0.3
(cd "$WORK" && timeout 30 nqc -S"$WORK/tower" -d prog.nqc -run > nqc.log 2>&1) || fail "nqc: $(cat "$WORK/nqc.log")"
wait "$brick"
# At 2400 bit/s the monitor shows the copy a little after it was written.
for _ in $(seq 100); do
  before=$(wc -l < "$WORK/live.txt"); sleep 0.3
  [ "$(wc -l < "$WORK/live.txt")" -eq "$before" ] && [ "$before" -gt 0 ] && break
done
kill -TERM "$monitor"; wait "$monitor" 2>/dev/null || true

grep -qE "^(Damaged|Noise):" "$WORK/live.txt" && fail "damaged or noise lines: $(cat "$WORK/live.txt")"
python3 - "$WORK/live.txt" <<'PY' || fail "requests and replies out of order: $(cat "$WORK/live.txt")"
import sys
lines = open(sys.argv[1]).read().splitlines()
names = [l.split(" ", 2)[2].split(":")[0].replace(" (repeated)", "") for l in lines]
assert len(lines) >= 16 and len(lines) % 2 == 0, len(lines)
for i in range(0, len(lines), 2):  # each request, then its reply
    assert lines[i].startswith("Request $") and lines[i + 1].startswith("Reply $"), lines[i:i + 2]
    assert names[i] == names[i + 1], (names[i], names[i + 1])
for needed in ("Alive", "Stop all tasks", "Delete all tasks", "Start task download", "Transfer data", "Start task"):
    assert needed in names, needed
PY
"$BIN" --plain --protocol --com1 "file:$WORK/capture.bin,fast" > "$WORK/replayed.txt"
diff "$WORK/live.txt" "$WORK/replayed.txt" > /dev/null || fail "the replay differs: $(diff "$WORK/live.txt" "$WORK/replayed.txt")"
# Catches a dissector whose framing or names part from the monitor's, and a
# capture Wireshark cannot read.
tshark -X "lua_script:${DISSECTOR:?set DISSECTOR to the built dissector}" -r "$WORK/monitor.pcapng" -T fields \
  -e rcx.line -E occurrence=a -E aggregator='|' > "$WORK/tshark.txt" 2> "$WORK/tshark.err" ||
  fail "tshark: $(cat "$WORK/tshark.err")"
python3 - "$WORK/live.txt" "$WORK/tshark.txt" <<'PY' || fail "tshark names other packets: $(cat "$WORK/tshark.txt")"
import sys
named = lambda line: line.split(":")[0].replace(" (repeated)", "")
live = [named(l) for l in open(sys.argv[1]).read().splitlines()]
dissected = [p for l in open(sys.argv[2]).read().splitlines() for p in l.split("|") if p]
assert live == dissected, list(zip(live, dissected))
PY
echo "protocol: ok ($(wc -l < "$WORK/live.txt") lines)"
