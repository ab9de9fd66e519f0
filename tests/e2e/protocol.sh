#!/usr/bin/env bash
# The protocol view on real tool traffic: nqc talks to a stand-in brick
# behind a pty "tower"; the monitor, given --plain --protocol, watches a copy
# of both directions. A program download, a firmware download and raw
# packets that break their opcode's length rule: every request and every
# reply named, in order, with no Damaged or Noise line. The capture of the
# download replayed with file:,fast gives the same lines, and tshark with the
# program's dissector names the same packets in the same order, from the
# capture the monitor recorded. And a replay that ends in the middle of a
# packet or a noise run shows what was open.
source "$(dirname "$0")/lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)
command -v nqc >/dev/null || { echo "protocol: nqc is missing"; exit 1; }
command -v tshark >/dev/null || { echo "protocol: tshark is missing"; exit 1; }

pty_pair tower rcx
pty_pair monitor copy

# sound FILE WHAT: every request and every reply named, in order, with no
# Damaged or Noise line; NEEDED names must come.
sound() {
  grep -qE "^(Damaged|Noise):" "$1" && fail "$2: damaged or noise lines: $(cat "$1")"
  # Each request, then its reply under the same name.
  python3 - "$1" "${NEEDED[@]}" <<'PY' || fail "$2: requests and replies out of order: $(cat "$1")"
import sys
lines = open(sys.argv[1]).read().splitlines()
names = [l.split(" ", 2)[2].split(":")[0].replace(" (repeated)", "") for l in lines]
assert len(lines) >= 4 and len(lines) % 2 == 0, len(lines)
for i in range(0, len(lines), 2):
    assert lines[i].startswith("Request $") and lines[i + 1].startswith("Reply $"), lines[i:i + 2]
    assert names[i] == names[i + 1], (names[i], names[i + 1])
for needed in sys.argv[2:]:
    assert needed in names, needed
PY
}

# watch NAME NQC-ARGUMENTS...: nqc against the brick while the monitor
# watches; its lines in $WORK/NAME.txt, the line's bytes in $WORK/NAME.bin,
# the monitor's record in $WORK/NAME.pcapng, the lines of the bytes replayed
# in $WORK/NAME.replayed.txt. The replay's lines must be sound.
watch() {
  local name=$1; shift
  "$BIN" --plain --protocol ${STAMPS:-} --com1 "$WORK/monitor" --record "$WORK/$name.pcapng" > "$WORK/$name.txt" \
    2>/dev/null & local monitor=$!
  python3 "$HERE/brick.py" "$WORK/rcx" "$WORK/copy" "$WORK/$name.bin" 1.5 & local brick=$!
  sleep 0.3
  (cd "$WORK" && timeout 60 nqc -S"$WORK/tower" "$@" > nqc.log 2>&1) || fail "nqc $*: $(cat "$WORK/nqc.log")"
  wait "$brick"
  # At 2400 bit/s the monitor shows the copy a little after it was written.
  for _ in $(seq 100); do
    local before; before=$(wc -l < "$WORK/$name.txt"); sleep 0.3
    [ "$(wc -l < "$WORK/$name.txt")" -eq "$before" ] && [ "$before" -gt 0 ] && break
  done
  kill -TERM "$monitor"; wait "$monitor" 2>/dev/null || true
  "$BIN" --plain --protocol --com1 "file:$WORK/$name.bin,fast" > "$WORK/$name.replayed.txt"
  sound "$WORK/$name.replayed.txt" "nqc $* (replayed)"
}

cat > "$WORK/prog.nqc" <<'NQC'
task main()
{
    On(OUT_A);
    Wait(100);
    Off(OUT_A);
}
NQC
NEEDED=("Alive" "Stop all tasks" "Delete all tasks" "Start task download" "Transfer data" "Start task")
watch download -d prog.nqc -run
sound "$WORK/download.txt" "the download"
diff "$WORK/download.txt" "$WORK/download.replayed.txt" > /dev/null ||
  fail "the replay differs: $(diff "$WORK/download.txt" "$WORK/download.replayed.txt")"
# Catches a dissector whose framing or names part from the monitor's, and a
# capture Wireshark cannot read.
tshark -X "lua_script:${DISSECTOR:?set DISSECTOR to the built dissector}" -r "$WORK/download.pcapng" -T fields \
  -e rcx.line -E occurrence=a -E aggregator='|' > "$WORK/tshark.txt" 2> "$WORK/tshark.err" ||
  fail "tshark: $(cat "$WORK/tshark.err")"
python3 - "$WORK/download.txt" "$WORK/tshark.txt" <<'PY' || fail "tshark names other packets: $(cat "$WORK/tshark.txt")"
import sys
named = lambda line: line.split(":")[0].replace(" (repeated)", "")
live = [named(l) for l in open(sys.argv[1]).read().splitlines()]
dissected = [p for l in open(sys.argv[2]).read().splitlines() for p in l.split("|") if p]
assert live == dissected, list(zip(live, dissected))
PY

# A firmware image of three blocks, as an S-record file.
python3 - "$WORK/small.srec" <<'PY'
import sys
image = bytes((i * 7 + 3) & 0xFF for i in range(450))
def record(kind, address, payload):
    body = bytes([len(payload) + 3]) + address.to_bytes(2, "big") + payload
    return "S%d%s%02X\n" % (kind, body.hex().upper(), ~sum(body) & 0xFF)
with open(sys.argv[1], "w") as out:
    out.write(record(0, 0, b"small"))
    for at in range(0, len(image), 32):
        out.write(record(1, 0x8000 + at, image[at:at + 32]))
    out.write(record(9, 0x8000, b""))
PY
# (A block of 200 bytes comes in one write of the stand-in brick: the live
# view of it is the host's to take whole; its replay is checked.)
NEEDED=("Start firmware download" "Transfer data" "Unlock firmware")
watch firmware -firmware "$WORK/small.srec"
# Play sound with a data byte more than it takes; Get value with one fewer.
NEEDED=("Play sound")
watch more -raw 510304
sound "$WORK/more.txt" "nqc -raw 510304"
NEEDED=("Get value")
watch fewer -raw 1234
sound "$WORK/fewer.txt" "nqc -raw 1234"
grep -q "^Request \$51 Play sound: upward sweep, 1 byte more than it takes: 04$" "$WORK/more.txt" ||
  fail "the longer Play sound is not named: $(cat "$WORK/more.txt")"
grep -q "^Request \$12 Get value: 1 byte fewer than it takes: 34$" "$WORK/fewer.txt" ||
  fail "the shorter Get value is not named: $(cat "$WORK/fewer.txt")"

# A replay that ends with something open: its last line.
while IFS='|' read -r bytes last; do
  python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(sys.argv[1]))' "$bytes" > "$WORK/end.bin"
  got=$("$BIN" --plain --protocol --com1 "file:$WORK/end.bin,fast" | tail -n 1)
  [ "$got" = "$last" ] || fail "the replay of $bytes ends with '$got', not '$last'"
done <<'TABLE'
55 FF 00 F0 0F 01 FE F1 0E|Request $F0 unknown: 01
55 FF 00 10 EF 10 EF 12 34|Noise: 12 34
55 FF 00 13 EC 01 FE|Damaged: cut short after 7 of 13 bytes: 55 FF 00 13 EC 01 FE
TABLE
echo "protocol: ok ($(wc -l < "$WORK/download.txt") lines)"
