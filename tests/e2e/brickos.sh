#!/usr/bin/env bash
# The protocol view on brickOS's own tools: Debian's dll deletes a program,
# sets the brick's host address and downloads and runs a demo compiled with
# gcc-h8300-hms; firmdl3 --slow loads the brickOS firmware. All talk to a
# stand-in brick behind a pty "tower" (brick.py: echoes every byte, answers
# loader commands with an acknowledge); the monitor, given --plain
# --protocol, watches a copy of both directions. Every LNP packet is named in
# order, the download is summed up with the sizes the .lx file holds, every
# firmware block and reply is named and the image summed up with the size and
# checksum the S-record file gives, and nothing is Damaged; the bytes outside
# packets are the tools' keep-alive (dll's FF before each session, firmdl3's
# before its wake-up) and firmdl3's tower wake-up, named so, and no Noise. The capture replayed with
# file:,fast gives the same packet lines, but for the replies' delays, and
# its record gives tshark the same lines as the monitor's words.
# leJOS packets are framed with --protocol=lejos and guessed without it.
source "$(dirname "$0")/lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)
DEMO=/usr/share/doc/brickos/examples
FIRMWARE=/usr/lib/brickos/brickOS.srec
for tool in dll firmdl3 h8300-hms-gcc make; do
  command -v $tool >/dev/null || { echo "brickos: $tool is missing"; exit 1; }
done


# A demo as brickOS users build one: its own Makefile, the Debian toolchain.
mkdir "$WORK/demo"
cp "$DEMO/Makefile" "$DEMO/demo/linetrack.c" "$WORK/demo/"
make -s -C "$WORK/demo" linetrack.lx > "$WORK/make.log" 2>&1 || fail "make linetrack.lx: $(cat "$WORK/make.log")"

pty_pair monitor copy
# Stand-in bricks come and go; an fd held here keeps the copy's pty (and so
# socat) alive for the monitor.
exec {hold}<>"$WORK/copy"
"$BIN" --plain --protocol --com1 "$WORK/monitor" > "$WORK/live.txt" 2> "$WORK/err" & monitor=$!
wait_opened
# A tool against a tower of its own (the kernel's pty keeps no parity, and
# glibc refuses a second tcsetattr with odd parity on the same one): @TOWER@
# in its arguments is the tower's path. It must succeed. The brick copies
# the line to COPY at RATE bit/s and appends it to CAPTURE.
towers=0
run() {  # COPY CAPTURE RATE TOOL ARGUMENT...
  local copy=$1 capture=$2 rate=$3
  shift 3
  towers=$((towers + 1))
  pty_pair tower$towers rcx$towers
  : > "$WORK/brick.out"  # not the last brick's
  python3 "$HERE/brick.py" "$WORK/rcx$towers" "$copy" "$capture" $HANG "$rate" > "$WORK/brick.out" & brick=$!
  within $HANG grep -q ready "$WORK/brick.out" || fail "the stand-in brick did not start"
  timeout 60 "${@//@TOWER@/$WORK/tower$towers}" > "$WORK/tool.log" 2>&1 || fail "$*: $(cat "$WORK/tool.log")"
  kill -TERM "$brick"
  wait "$brick" || fail "the stand-in brick failed"
}
# The monitor sees the line at its real pace: the RCX's 2400 bit/s.
run "$WORK/copy" "$WORK/capture.bin" 2400 dll --tty=@TOWER@ -d2
run "$WORK/copy" "$WORK/capture.bin" 2400 dll --tty=@TOWER@ -n5
run "$WORK/copy" "$WORK/capture.bin" 2400 dll --tty=@TOWER@ -p3 -i1 -e "$WORK/demo/linetrack.lx"
# The firmware's 23 KB would take 110 s at 2400 bit/s: they reach the
# monitor as fast as the tool sends them, and it works them off as a
# backlog, none lost.
run "$WORK/copy" "$WORK/capture.bin" 0 firmdl3 --slow --tty=@TOWER@ "$FIRMWARE"
# The monitor works off the copy a little after it was written: it is done
# once it has shown the packets of the bytes replayed (noise runs end at
# pauses, and replies took their time: neither is the same).
packets() { grep -vE '^(Noise|Keep-alive|Tower wake-up): ' "$1" | sed -E 's/ \([0-9]+ ms\)//'; }
"$BIN" --plain --protocol --com1 "file:$WORK/capture.bin,fast" --record "$WORK/replayed.pcapng" > "$WORK/replayed.txt"
all_shown() { [ "$(packets "$WORK/live.txt" | wc -l)" -ge "$(packets "$WORK/replayed.txt" | wc -l)" ]; }
within $HANG all_shown || fail "the monitor showed: $(diff <(packets "$WORK/live.txt") <(packets "$WORK/replayed.txt"))"
kill -TERM "$monitor"; wait "$monitor" 2>/dev/null || true

HERE="$HERE" python3 - "$WORK/live.txt" "$WORK/demo/linetrack.lx" "$FIRMWARE" <<'PY' || fail "$(cat "$WORK/live.txt")"
import os, struct, sys
lines = open(sys.argv[1]).read().splitlines()
lx = open(sys.argv[2], "rb").read()
assert lx[:8] == b"brickOS\0"
_, _, text, data, bss, stack, start, _ = struct.unpack(">8H", lx[8:24])

damaged = [l for l in lines if l.startswith("Damaged")]
assert not damaged, damaged
# Outside packets: dll's keep-alive before each of its three sessions and
# firmdl3's before its wake-up, then the wake-up; nothing else.
outside = [l for l in lines if l.startswith(("Noise: ", "Keep-alive: ", "Tower wake-up: "))]
assert outside == ["Keep-alive: FF"] * 4 + ["Tower wake-up: 10 FE 10 FE"], outside
packets = [l for l in lines if l not in outside]

to, ack = "LNP 0:0 <- 8:0 ", "LNP 8:0 <- 0:0 Acknowledge"
size = text + data
expected = [
    to + "Delete program 2", ack,
    to + "Set host address 5", ack,
    to + "IR mode far", ack,
    to + "Delete program 3", ack,
    to + f"Create program 3: text {text}, data {data}, bss {bss}, stack {stack}, start {start}",
    ack + f" program 3: text at B000, data at {0xB000 + text:04X}, bss at {0xB000 + size:04X}",
]
for offset in range(0, size, 248):
    n = min(248, size - offset)
    expected += [to + f"Data program 3 at {offset}: {n} bytes: "]
    if offset + n == size:
        expected += [f"LNP program 3 downloaded: text {text}, data {data}, bss {bss}; {size} of {size} bytes"]
    expected += [ack]
expected += [to + "Run program 3", ack]
got = packets[:len(expected)]
for want, have in zip(expected, got):
    assert have.startswith(want) if want.endswith(": ") else have == want, (want, have)
assert len(got) == len(expected), got

# firmdl3 --slow: the standard firmware download, request and reply in turn.
sys.path.insert(0, os.environ["HERE"])
import srec
image, checksum = srec.image(sys.argv[3])
blocks = (image + 199) // 200
firmware = packets[len(expected):]
names = ["Alive", "Delete firmware", "Start firmware download"] + ["Transfer data"] * blocks + ["Unlock firmware"]
requests = [l for l in firmware if l.startswith("Request $")]
replies = [l for l in firmware if l.startswith("Reply $")]
assert [r.split(" ", 2)[2].split(":")[0] for r in requests] == names, requests
assert all(": ok (" in r for r in replies[:-1]) and len(replies) == len(requests), replies
assert '"Just a bit off the block!" (' in replies[-1], replies[-1]
for k, r in enumerate(requests[3:-1], 1):
    assert f"block {k}, {min(200, image - 200 * (k - 1))} bytes" in r, r
# Numbered 1..N with no last block 0, the download ends at Unlock firmware.
assert f"checksum {checksum:04X}" in requests[2], requests[2]
summary = f"Firmware: {image} bytes in {blocks} blocks; image checksum {checksum:04X} matches"
assert summary in firmware, (summary, firmware)
PY
diff <(packets "$WORK/live.txt") <(packets "$WORK/replayed.txt") > "$WORK/diff.txt" ||
  fail "the replay differs: $(cat "$WORK/diff.txt")"
# leJOS: its LLC packets framed when the user says so, else guessed.
printf '\xF1\x41\x32\xF0\xF0' > "$WORK/lejos.bin"
for choice in lejos brickos; do
  "$BIN" --plain --protocol=$choice --com1 "file:$WORK/lejos.bin,fast" --record "$WORK/$choice.pcapng" > "$WORK/$choice.txt"
done
[ "$(cat "$WORK/lejos.txt")" = $'leJOS LLC seq 0: "A"\nleJOS LLC seq 0: acknowledge' ] ||
  fail "--protocol=lejos: $(cat "$WORK/lejos.txt")"
[ "$(cat "$WORK/brickos.txt")" = $'leJOS LLC seq 0 (guessed): "A"\nleJOS LLC seq 0 (guessed): acknowledge' ] ||
  fail "--protocol=brickos: $(cat "$WORK/brickos.txt")"
# The replays' records: tshark names every LNP and leJOS packet, the
# download's summaries and the firmware's as the monitor did, leJOS as the
# framing preference chooses.
tshark_says "$WORK/replayed.pcapng" "$WORK/replayed.txt"
for choice in lejos brickos; do tshark_says "$WORK/$choice.pcapng" "$WORK/$choice.txt" "$choice"; done
echo "brickos: ok ($(wc -l < "$WORK/live.txt") lines)"
