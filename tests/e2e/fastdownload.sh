#!/usr/bin/env bash
# The protocol view follows a fast firmware download: brickOS's firmdl3 (fast
# is its default) and nqc -firmfast load brickOS.srec into a stand-in brick
# on a line of bits (brick.py with irline.py): every byte reaches the
# monitor whole only while its UART is programmed to the sender's rate and
# format, and as a UART at the wrong rate would take it otherwise. Both
# tools first load a helper with the standard download at 2400 8O1, then
# send the firmware at 4800 8N1 without complements. The monitor, given
# --plain --protocol --record, must name the helper's download, say that it
# follows at 4800 8N1, read the fast download whole (every block and reply,
# the image's size and checksum the S-record file gives), go back to 2400
# 8O1 when it ends, and show nothing Damaged; its UART takes exactly those
# three lines, the capture's stretches of bytes name the line they came
# at, and tshark names its packets with the monitor's lines. Catches a
# monitor that stays at 2400 (garbage), one that follows too late or never
# comes back, and a fast framing that misreads a packet. The capture
# replayed gives the same packet lines, but for the replies' delays.
source "$(dirname "$0")/lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)
FIRMWARE=/usr/lib/brickos/brickOS.srec
for tool in firmdl3 nqc; do
  command -v $tool >/dev/null || { echo "fastdownload: $tool is missing"; exit 1; }
done

packets() { grep -v '^Noise: ' "$1" | sed -E 's/ \([0-9]+ ms\)//'; }
n=0
while IFS='|' read -r name first command; do
  n=$((n + 1))
  pty_pair monitor$n copy$n
  pty_pair tower$n rcx$n
  exec {hold}<>"$WORK/copy$n"
  # The line reads the monitor's UART settings through this descriptor:
  # the monitor holds its device for exclusive use.
  exec {uart}<>"$WORK/monitor$n"
  : > "$WORK/err"
  "$BIN" --plain --protocol --record "$WORK/$name.pcapng" --com1 "$WORK/monitor$n" > "$WORK/$name.txt" 2> "$WORK/err" &
  monitor=$!
  wait_opened
  python3 "$HERE/brick.py" "$WORK/rcx$n" "$WORK/copy$n" "$WORK/$name.bin" $HANG 0 "$WORK/tower$n" $uart \
    > "$WORK/$name.brick" & brick=$!
  within $HANG grep -q ready "$WORK/$name.brick" || fail "the stand-in brick did not start"
  command=${command//@TOWER@/$WORK/tower$n}
  timeout 60 $command > "$WORK/tool.log" 2>&1 || fail "$command: $(cat "$WORK/tool.log")"
  # The last line the tool's traffic gives: the line is the setup's again.
  within $HANG grep -q "^COM1: back to " "$WORK/$name.txt" || fail "$name: $(cat "$WORK/$name.txt")"
  kill -TERM "$brick"
  wait "$brick" || fail "the stand-in brick failed"
  kill -TERM "$monitor"; wait "$monitor" 2>/dev/null || true
  exec {uart}>&- {hold}>&-

  HERE="$HERE" python3 - "$WORK/$name.txt" "$WORK/$name.brick" "$WORK/$name.pcapng" "$FIRMWARE" "$first" <<'PY' ||
import os, struct, sys
lines = open(sys.argv[1]).read().splitlines()
assert not [l for l in lines if l.startswith("Damaged")], lines
# Noise only before the tool's first packet: firmdl3's keep-alive and
# wake-up at 2400, and its fast attempt at 4800 as a UART at 2400 takes it.
first = next(i for i, l in enumerate(lines) if l.startswith("Request $"))
assert not [l for l in lines[first:] if l.startswith("Noise: ")], lines

follow, back = "COM1: following a fast download at 4800 8N1", "COM1: back to 2400 8O1, the download ended"
assert lines.count(follow) == 1 and lines.count(back) == 1, lines
slow, fast = lines[first:lines.index(follow)], lines[lines.index(follow) + 1:lines.index(back)]
assert "Firmware: 88 bytes in 1 block; image checksum 2431 matches" in slow, slow
assert slow[-1].startswith('Reply $5A Unlock firmware: "Just a bit off the block!"'), slow

sys.path.insert(0, os.environ["HERE"])
import srec
image, checksum = srec.image(sys.argv[4])
requests = [l for l in fast if l.startswith("Request $")]
replies = [l for l in fast if l.startswith("Reply $")]
# Blocks of up to 200 bytes (nqc shortens one rather than send a long run
# of zero bytes without complements), the image's bytes in all.
sizes = [int(r.split(" bytes: ")[0].rsplit(" ", 1)[1]) for r in requests if " Transfer data: " in r]
blocks = len(sizes)
assert sum(sizes) == image and max(sizes) <= 200, sizes
names = [n for n in sys.argv[5].split(",") if n] + ["Delete firmware", "Start firmware download"] + \
    ["Transfer data"] * blocks + ["Unlock firmware"]
assert [r.split(" ", 2)[2].split(":")[0] for r in requests] == names, requests
assert len(replies) == len(requests) and '"Just a bit off the block!" (' in replies[-1], replies
assert f"checksum {checksum:04X}" in requests[len(names) - blocks - 2], requests
assert f"firmware {image} bytes in {blocks} blocks" in replies[-2], replies[-2]
assert f"Firmware: {image} bytes in {blocks} blocks; image checksum {checksum:04X} matches" in fast, fast

# The monitor's UART took the fast line and came back, as its pty shows.
uart = [l for l in open(sys.argv[2]).read().splitlines() if l.startswith("monitor ")]
assert uart == ["monitor 2400 O 1", "monitor 4800 N 1", "monitor 2400 O 1"], uart

# The capture: each packet's interface, whose comment names its line.
data, comments, lines_of_packets = open(sys.argv[3], "rb").read(), [], []
at = 0
while at < len(data):
    kind, length = struct.unpack_from("<II", data, at)
    if kind == 1:  # interface description: its options after link type and snapshot length
        o, comment = at + 16, None
        while o < at + length - 4:
            code, size = struct.unpack_from("<HH", data, o)
            if code == 0:
                break
            if code == 1:
                comment = data[o + 4:o + 4 + size].decode()
            o += 4 + (size + 3) // 4 * 4
        comments.append(comment)
    elif kind == 6:  # a packet: its interface
        line = comments[struct.unpack_from("<I", data, at + 8)[0]]
        if not lines_of_packets or lines_of_packets[-1] != line:
            lines_of_packets.append(line)
    at += length
# (A stretch of bytes names its line: after the download only nqc sends more.)
assert lines_of_packets[:2] == ["2400 8O1", "4800 8N1"] and set(lines_of_packets[2:]) <= {"2400 8O1"}, \
    lines_of_packets
PY
    fail "$name: $(cat "$WORK/$name.txt")"
  "$BIN" --plain --protocol --com1 "file:$WORK/$name.pcapng,fast" > "$WORK/$name.replayed"
  diff <(packets "$WORK/$name.txt") <(packets "$WORK/$name.replayed") > "$WORK/diff.txt" ||
    fail "$name: the replay differs: $(cat "$WORK/diff.txt")"
  tshark_says "$WORK/$name.pcapng" "$WORK/$name.txt"
done <<'TABLE'
firmdl3||firmdl3 --tty=@TOWER@ /usr/lib/brickos/brickOS.srec
nqc-firmfast|Get versions|nqc -S@TOWER@ -firmfast /usr/lib/brickos/brickOS.srec
TABLE
echo "fastdownload: ok"
