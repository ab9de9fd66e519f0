#!/usr/bin/env bash
# Timed captures: a live session on a pty, with pauses longer and shorter
# than the hex view's line break, recorded with --record, replays at its own
# pace, fast and through a pipe to the very lines the live run showed with
# --plain --hex --timestamps: the same line breaks, on the capture's clock.
# Catches a capture that loses the pauses (fewer lines), a replay on its own
# clock instead of the capture's, a fast replay that drops the pauses or
# takes a pipe's stalled writer for one, a piped capture whose writer starts
# late shown on the clock of the replay's start, and a replay that ends
# before the last byte is shown.
source "$(dirname "$0")/lib.sh"
start_pty_pair
"$BIN" --plain --hex --timestamps --com1 "$WORK/dev" --record "$WORK/cap.pcapng" > "$WORK/live.txt" 2>"$WORK/err" &
monitor=$!
# Bytes that wait in the pty before the program sets its line are dropped.
wait_opened
# The short pauses are far enough below the break of 30 hundredths, the long
# ones above it, that a busy machine's late sleep does not tell live and
# replay apart.
for gap in 0.05 0.6 0.05 0.6 0.2; do
  send_hex 55 FF 00 10 EF 10 EF
  sleep "$gap"
done
# 60 bytes in one write, within the idle break of the packet before: a
# replay takes them in one interrupt while that line is open, and must still
# show the last before it ends.
send_hex $(printf '%02X ' $(seq 0 59))
# The last line ends at the break after it.
within $HANG grep -q "38 39 3A 3B$" "$WORK/live.txt" || fail "the live run did not show the last line: $(cat "$WORK/live.txt")"
kill -TERM "$monitor"
wait "$monitor" 2>/dev/null || true

replayed=$(date +%T.%2N)
timeout 60 "$BIN" --plain --hex --timestamps --com1 "file:$WORK/cap.pcapng" > "$WORK/paced.txt" ||
  fail "the paced replay failed"
# On the capture's clock the paced replay's lines came before it started (on
# its own clock they would come after).
python3 - "$WORK/paced.txt" "$replayed" <<'PY' || fail "the paced replay shows its own clock: $(cat "$WORK/paced.txt")"
import sys
def hundredths(t):
    return ((int(t[0:2]) * 60 + int(t[3:5])) * 60 + int(t[6:8])) * 100 + int(t[9:11])
day, started = 24 * 360000, hundredths(sys.argv[2])
before = [(started - hundredths(l)) % day < day // 2 for l in open(sys.argv[1]).read().splitlines()]
assert before and all(before), before
PY
"$BIN" --plain --hex --timestamps --com1 "file:$WORK/cap.pcapng,fast" > "$WORK/fast.txt" || fail "the fast replay failed"
mkfifo "$WORK/pipe"
# The writer starts a while after the replay, and stalls halfway: neither
# moves the capture's clock.
{ sleep 0.3; head -c 300 "$WORK/cap.pcapng"; sleep 0.5; tail -c +301 "$WORK/cap.pcapng"; } > "$WORK/pipe" &
timeout 60 "$BIN" --plain --hex --timestamps --com1 "file:$WORK/pipe,fast" > "$WORK/piped.txt" || fail "the piped replay failed"
# The same lines everywhere. A fast replay's clock moves on to each moment of
# the capture: its times are the capture's, through a pipe too (exact). The
# live run and the paced replay showed each line once the program got to it,
# on a busy machine later: never earlier than the capture's time.
while read -r shown replay times; do
  python3 - "$WORK/$shown.txt" "$WORK/$replay.txt" "$times" <<'PY' || fail "$shown, $replay: $(diff "$WORK/$shown.txt" "$WORK/$replay.txt")"
import sys
def lines(name):
    out = []
    for line in open(name).read().splitlines():
        h, m, s, c = int(line[0:2]), int(line[3:5]), int(line[6:8]), int(line[9:11])
        out.append((((h * 60 + m) * 60 + s) * 100 + c, line[12:]))
    return out
shown, replay = lines(sys.argv[1]), lines(sys.argv[2])
assert len(replay) >= 6, replay  # the pauses broke lines
assert [t for _, t in shown] == [t for _, t in replay], "other lines"
late = [a - b for (a, _), (b, _) in zip(shown, replay)]
exact = sys.argv[3] == "exact"
assert all(d == 0 if exact else d >= 0 for d in late), ("other times", late)
PY
done <<EOF
piped fast exact
live fast later
paced fast later
EOF
# --timestamps=delta: the time since the line before, on the same clock.
"$BIN" --plain --hex --timestamps=delta --com1 "file:$WORK/cap.pcapng,fast" > "$WORK/delta.txt"
python3 - "$WORK/fast.txt" "$WORK/delta.txt" <<'PY' || fail "the deltas are not the clock's steps: $(cat "$WORK/delta.txt")"
import sys
clock = [l.split(" ", 1) for l in open(sys.argv[1]).read().splitlines()]
delta = [l.split(" ", 1) for l in open(sys.argv[2]).read().splitlines()]
t = [((int(s[0:2]) * 60 + int(s[3:5])) * 60 + int(s[6:8])) * 100 + int(s[9:11]) for s, _ in clock]
steps = ["+%d.%02d" % divmod(b - a, 100) for a, b in zip([t[0]] + t, t)]
assert [d for d, _ in delta] == steps and [x for _, x in delta] == [x for _, x in clock], (steps, delta)
PY

# One recorder at a time: a second program recording into the same capture
# is refused in one line, as a busy device is (two of them interleaved their
# sections, and the second's port took the first's packets).
"$BIN" --plain --com1 sim --record "$WORK/two.pcapng" > /dev/null 2>&1 & first=$!
within $HANG test -s "$WORK/two.pcapng" || fail "the first recorder wrote nothing"
set +e; out=$("$BIN" --plain --com1 sim --record "$WORK/two.pcapng" 2>&1 </dev/null); code=$?; set -e
kill -TERM "$first"; wait "$first" 2>/dev/null || true
[ "$code" -eq 1 ] && [ "$(echo "$out" | wc -l)" -eq 1 ] && echo "$out" | grep -qF "another program is recording into it" ||
  fail "a second recorder: exit $code, $out"

# Appending to a capture whose last block is torn (a full disk, a kill): the
# torn block is cut off with a notice, and all of it reads again, in the
# program's replay and in capinfos (what came after the torn block was
# unreadable). A file that is no whole capture before its tail is refused.
python3 - "$WORK/cap.pcapng" "$WORK/torn.pcapng" "$WORK/bent.pcapng" <<'PY'
import struct, sys
whole = open(sys.argv[1], "rb").read()
# An enhanced packet block of 40 bytes of which only 20 were written.
open(sys.argv[2], "wb").write(whole + struct.pack("<IIIII", 6, 40, 0, 0, 0))
# The second block's trailing length differs from its leading one.
first = struct.unpack_from("<I", whole, 4)[0]
second = struct.unpack_from("<I", whole, first + 4)[0]
bent = bytearray(whole)
struct.pack_into("<I", bent, first + second - 4, second + 4)
open(sys.argv[3], "wb").write(bent)
PY
"$BIN" --plain --hex --com1 "file:$WORK/cap.pcapng,fast" --record "$WORK/torn.pcapng" > "$WORK/once.txt" 2> "$WORK/torn.err" ||
  fail "appending to a torn capture failed: $(cat "$WORK/torn.err")"
grep -qF "torn.pcapng ended within a block (the trace of a full disk or a kill): its last 20 bytes were cut off" "$WORK/torn.err" ||
  fail "no notice of the torn block: $(cat "$WORK/torn.err")"
"$BIN" --plain --hex --com1 "file:$WORK/torn.pcapng,fast" > "$WORK/torn.txt" 2> "$WORK/torn.err"
[ ! -s "$WORK/torn.err" ] && [ "$(wc -w < "$WORK/torn.txt")" -eq $(( 2 * $(wc -w < "$WORK/once.txt") )) ] ||
  fail "the appended capture does not replay whole: $(cat "$WORK/torn.err")"
capinfos "$WORK/torn.pcapng" > /dev/null 2>&1 || fail "capinfos cannot read the appended capture"
set +e; out=$("$BIN" --plain --com1 sim --record "$WORK/bent.pcapng" 2>&1 </dev/null); code=$?; set -e
[ "$code" -eq 1 ] && [ "$(echo "$out" | wc -l)" -eq 1 ] && echo "$out" | grep -qF "is no whole capture (a block whose two lengths differ at byte" ||
  fail "a broken capture appended to: exit $code, $out"

# A capture of another link type (text2pcap's loopback, as dumpcap writes
# one): --list says what it holds and the replay says what it passed over
# (it was replayed as serial bytes, and called "a timed capture").
for _ in 1 2 3; do echo "0000  02 00 00 00 45 00 00 1c"; done > "$WORK/lo.txt"
text2pcap -q -F pcapng -l 0 "$WORK/lo.txt" "$WORK/lo.pcapng" || fail "text2pcap made no capture"
out=$("$BIN" --list --com1 "file:$WORK/lo.pcapng" --com2 "file:$WORK/cap.pcapng")
echo "$out" | grep -qF "COM1  file:$WORK/lo.pcapng  a pcapng capture of link type 0 (BSD loopback), no serial line's bytes to replay (" &&
  echo "$out" | grep -qF "COM2  file:$WORK/cap.pcapng  a timed capture (pcapng, serial bytes) of " || fail "--list: $out"
"$BIN" --plain --hex --com1 "file:$WORK/lo.pcapng,fast" > "$WORK/lo.out" 2> "$WORK/lo.err" || fail "the loopback replay failed"
[ ! -s "$WORK/lo.out" ] && grep -qF "lo.pcapng: 3 packets of link type 0 (BSD loopback) were passed over" "$WORK/lo.err" ||
  fail "the loopback capture replayed as: $(cat "$WORK/lo.out" "$WORK/lo.err")"

# The simulated bricks' capture replays with the times the live run showed
# (they came 2 to 4 hundredths early: the live run woke for a packet's last
# byte at the FIFO's trigger level, three character times after the
# time-out the replay keeps). The live run may show a line later, never
# earlier; most lines show the same time.
"$BIN" --plain --timestamps --com1 sim --record "$WORK/sim.pcapng" > "$WORK/sim-live.txt" 2>/dev/null & simulated=$!
within $HANG has_lines "$WORK/sim-live.txt" 12 || fail "the simulated bricks showed too little: $(cat "$WORK/sim-live.txt")"
kill -TERM "$simulated"; wait "$simulated" 2>/dev/null || true
"$BIN" --plain --timestamps --com1 "file:$WORK/sim.pcapng,fast" > "$WORK/sim-replay.txt" || fail "the simulated bricks' replay failed"
python3 - "$WORK/sim-live.txt" "$WORK/sim-replay.txt" <<'PY' || fail "the simulated bricks' replay: $(diff "$WORK/sim-live.txt" "$WORK/sim-replay.txt")"
import statistics, sys
def lines(name):
    return [((int(l[0:2]) * 60 + int(l[3:5])) * 60 + int(l[6:8])) * 100 + int(l[9:11]) for l in open(name).read().splitlines()]
live, replay = lines(sys.argv[1]), lines(sys.argv[2])
later = [a - b for a, b in zip(live, replay)]
assert len(replay) >= 12 and all(d >= 0 for d in later) and statistics.median(later) == 0, later
PY

echo "capture: ok ($(wc -l < "$WORK/live.txt") lines)"
