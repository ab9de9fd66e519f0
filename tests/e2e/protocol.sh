#!/usr/bin/env bash
# The protocol view on real tool traffic: nqc talks to a stand-in brick
# behind a pty "tower"; the monitor, given --plain --protocol, watches a copy
# of both directions. Program downloads, a firmware download, a datalog
# upload and raw packets that break their opcode's length rule: every
# request and every reply named, in order, with no Damaged or Noise line,
# and the same lines from the capture replayed with file:,fast; the
# listings hold nqc -L's addresses and bytes, the datalog nqc's values, the
# firmware its progress and a matching image checksum. tshark with the
# program's Wireshark plugin names the packets of a download as the monitor does,
# from the capture the monitor recorded, and of a capture full of faults.
# And a replay that ends in the middle of a packet or a noise run shows what
# was open.
source "$(dirname "$0")/lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)
command -v nqc >/dev/null || { echo "protocol: nqc is missing"; exit 1; }
command -v tshark >/dev/null || { echo "protocol: tshark is missing"; exit 1; }

pty_pair tower rcx
pty_pair monitor copy

# sound FILE WHAT: every request and every reply named, in order, with no
# Damaged or Noise line; NEEDED names must come. (The lines of what a
# download or upload carries stand between them.) With BRICK set
# ("CyberMaster"), every packet is that brick's: "CyberMaster request $10".
sound() {
  grep -qE "^(Damaged|Noise):" "$1" && fail "$2: damaged or noise lines: $(cat "$1")"
  # Each request, then its reply under the same name.
  BRICK=${BRICK:-} python3 - "$1" "${NEEDED[@]}" <<'PY' || fail "$2: requests and replies out of order: $(cat "$1")"
import os, sys
brick = os.environ["BRICK"]
lines = open(sys.argv[1]).read().splitlines()
if brick:
    assert not [l for l in lines if l.startswith(("Request $", "Reply $"))], lines
    lines = [l[len(brick) + 1].upper() + l[len(brick) + 2:] for l in lines if l.startswith(brick + " ")]
lines = [l for l in lines if l.startswith(("Request $", "Reply $"))]
# A reply to a request the table does not know names it by its opcode.
names = [l.split(" ", 2)[2].split(":")[0].replace(" (repeated)", "").replace("to $", "unknown $")
         for l in lines]
names = [n.split(" $")[0] for n in names]
assert len(lines) >= 4 and len(lines) % 2 == 0, len(lines)
for i in range(0, len(lines), 2):
    assert lines[i].startswith("Request $") and lines[i + 1].startswith("Reply $"), lines[i:i + 2]
    assert names[i] == names[i + 1], (names[i], names[i + 1])
for needed in sys.argv[2:]:
    assert needed in names, needed
PY
}

# How long a reply took is the live line's own.

# watch NAME NQC-ARGUMENTS...: nqc against the brick while the monitor
# watches; its lines in $WORK/NAME.txt, the line's bytes in $WORK/NAME.bin,
# the monitor's record in $WORK/NAME.pcapng. The lines must be sound, the
# same when the bytes are replayed, and tshark's lines of the record (its
# own words: tshark_says, lib.sh), every one, in order.
watch() {
  local name=$1; shift
  : > "$WORK/err"; : > "$WORK/brick.out"  # not the last run's words
  "$BIN" --plain --protocol ${STAMPS:-} --com1 "$WORK/monitor" --record "$WORK/$name.pcapng" > "$WORK/$name.txt" \
    2> "$WORK/err" & local monitor=$!
  python3 "$HERE/brick.py" "$WORK/rcx" "$WORK/copy" "$WORK/$name.bin" $HANG > "$WORK/brick.out" & local brick=$!
  wait_opened
  within $HANG grep -q ready "$WORK/brick.out" || fail "the stand-in brick did not start"
  (cd "$WORK" && timeout 60 nqc -S"$WORK/tower" "$@" > nqc.log 2>&1) || fail "nqc $*: $(cat "$WORK/nqc.log")"
  kill -TERM "$brick"
  wait "$brick" || fail "the stand-in brick failed"
  # At 2400 bit/s the monitor shows the copy a little after it was written:
  # it is done once it has shown the lines of the bytes replayed.
  "$BIN" --plain --protocol --com1 "file:$WORK/$name.bin,fast" > "$WORK/$name.replayed.txt"
  within $HANG has_lines "$WORK/$name.txt" "$(wc -l < "$WORK/$name.replayed.txt")" ||
    fail "nqc $*: the monitor showed $(wc -l < "$WORK/$name.txt") lines: $(diff "$WORK/$name.txt" "$WORK/$name.replayed.txt")"
  kill -TERM "$monitor"; wait "$monitor" 2>/dev/null || true
  sound "$WORK/$name.txt" "nqc $*"
  diff <(untimed "$WORK/$name.txt") <(untimed "$WORK/$name.replayed.txt") > /dev/null ||
    fail "nqc $*: the replay differs: $(diff "$WORK/$name.txt" "$WORK/$name.replayed.txt")"
  tshark_says "$WORK/$name.pcapng" "$WORK/$name.txt"
}

cp "$HERE/prog.nqc" "$WORK/"  # a motor on for a second
NEEDED=("Alive" "Stop all tasks" "Delete all tasks" "Start task download" "Transfer data" "Start task")
watch download -d prog.nqc -run
# Damaged frames, frames of another length than their opcode's, replies
# after damaged and retried requests, lost headers, noise and set-messages,
# then a seeded stream of traffic with every kind of fault, in a capture
# made elsewhere (no words of the monitor's in it): the replay gives the
# cases as the table says, and tshark with the plugin names every packet
# as the replay does.
python3 "$HERE/rcxstream.py" write "$WORK/faults.pcapng"
"$BIN" --plain --protocol --com1 "file:$WORK/faults.pcapng,fast" > "$WORK/faults.txt"
python3 "$HERE/rcxstream.py" cases "$WORK/faults.txt" || fail "the fault cases: $(head -40 "$WORK/faults.txt")"
tshark_lines "$WORK/faults.pcapng"
diff "$WORK/faults.txt" "$WORK/said.txt" > "$WORK/said.diff" ||
  fail "tshark names the fault stream otherwise: $(cat "$WORK/said.diff")"

# Programs of every kind of instruction nqc makes, for the RCX and with
# -Trcx2: each task's and subroutine's listing has the addresses and bytes of
# nqc -L. Catches an instruction of the wrong length, an unknown opcode and
# a block lost or counted twice in the reassembly.
loud=$(for i in $(seq 33); do echo "        PlayTone($((200 + i)), 1);"; done)
cat > "$WORK/rcx.nqc" <<NQC
int x, y;
sub beep() { PlaySound(SOUND_CLICK); }
task second() { while (true) { x += 1; Wait(10); } }
task main()
{
    SetSensor(SENSOR_1, SENSOR_TOUCH);
    SetSensorType(SENSOR_3, SENSOR_TYPE_ROTATION);
    SetSensorMode(SENSOR_3, SENSOR_MODE_ROTATION);
    ClearSensor(SENSOR_3);
    x = 5; y = x * 3; y /= 2; y -= x; y &= 7; y |= 8; y = -y; y = abs(y); y = sign(x);
    start second;
    repeat (3) { beep(); }
    if (SENSOR_1 == 1) { On(OUT_A); } else { Off(OUT_B + OUT_C); }
    until (x > 20) { Wait(5); }
    while (SENSOR_2 < 40) { Fwd(OUT_A); Rev(OUT_B); Toggle(OUT_C); Float(OUT_A); }
    repeat (2) {
$loud
    }
    PlayTone(440, 50);
    x = Random(10); SetPower(OUT_A, x); ClearTimer(1); x = Timer(1);
    SendMessage(42); x = Message(); SelectDisplay(DISPLAY_SENSOR_1);
    CreateDatalog(50); AddToDatalog(SENSOR_1); SetWatch(10, 15); SetSleepTime(5);
    stop second;
}
NQC
cat > "$WORK/rcx2.nqc" <<NQC
int x;
task main()
{
    SetEvent(1, SENSOR_1, EVENT_TYPE_PRESSED);
    SetUpperLimit(1, 60); CalibrateEvent(1, 50, 20, 3);
    monitor (EVENT_MASK(1)) {
$loud
    } catch (EVENT_MASK(1)) { PlaySound(SOUND_UP); } catch { PlaySound(SOUND_DOWN); }
    acquire (ACQUIRE_OUT_A) { On(OUT_A); Wait(50); } catch { PlaySound(SOUND_LOW_BEEP); }
    repeat (5) { x++; }
    SetUserDisplay(x, 2); ClearAllEvents(); Event(EVENT_MASK(1));
    IncCounter(0); DecCounter(1); ClearCounter(2); x = Counter(0); x = FastTimer(0); SetTimer(1, 20);
    SetPriority(3); MuteSound(); UnmuteSound(); ClearSound();
    SetGlobalOutput(OUT_A, OUT_OFF); SetGlobalDirection(OUT_B, OUT_REV); SetMaxPower(OUT_C, 4);
    PlayTone(x, 20); SetSerialData(0, 1); SendSerial(0, 1); SetMessage(7);
}
NQC
# A Scout's and a CyberMaster's programs too: their own bytecodes, which the
# table does not know, are "unknown" with the length of the protocol's rule,
# so the addresses after them stay nqc's; the CyberMaster's packets are
# named as its own.
cat > "$WORK/scout.nqc" <<'NQC'
int x;
task main()
{
    x = 5;
    repeat (3) { PlaySound(SOUND_CLICK); }
    if (SENSOR_1 == 1) { On(OUT_A); } else { Off(OUT_B); }
    while (x < 20) { x += 1; Wait(5); }
    PlayTone(440, 50); SetLight(LIGHT_ON); SetEventFeedback(EVENT_1_PRESSED);
    x = ScoutRules(0); SetScoutRules(1, 2, 3, 1, 0);
    stop main;
}
NQC
cat > "$WORK/cm.nqc" <<'NQC'
int x;
task main()
{
    x = 5;
    repeat (3) { PlaySound(SOUND_CLICK); }
    while (x < 20) { x += 1; On(OUT_L); Wait(5); Off(OUT_L); }
    ClearTachoCounter(OUT_L); x = TachoCount(OUT_L);
}
NQC
# Controller and remote messages an RCX 2.0 sends with Send UART data.
cat > "$WORK/remote.nqc" <<'NQC'
task main()
{
    SetSpybotCtrlMessage(1, SPY_CTRL_BTN_3); SendSpybotCtrlMsg();
    SendSpybotCtrlMessage(ID_PC, SPY_CTRL_RCX_8);
    SendSpybotCtrlPingMessage(2);
    SendRCMessage(RC_CHANNEL_2, RC_CMD_FWD, RC_CMD_REV);
    SendRCMessage(RC_CHANNEL_3, RC_CMD_FLOAT, RC_CMD_OFF);
}
NQC
while read -r target flag brick; do
  flags=(); [ "$flag" = - ] || flags=("$flag")
  (cd "$WORK" && nqc "${flags[@]}" -L "$target.nqc" > "$target.L" 2>&1) || fail "nqc -L: $(cat "$WORK/$target.L")"
  NEEDED=("Start task download" "Transfer data")
  BRICK=${brick#-} watch "$target" "${flags[@]}" -d "$target.nqc"
  python3 - "$WORK/$target.txt" "$WORK/$target.L" "$flag" <<'PY' || fail "$target: the listings differ from nqc -L"
import re, sys
def monitor(lines):
    """{(kind, number): [(address, bytes)]} from the listings after each summary."""
    out, current = {}, None
    for line in lines:
        head = re.match(r"(Task|Subroutine) (\d+): \d+ bytes", line)
        if head:
            current = out.setdefault(("Task" if head[1] == "Task" else "Sub", int(head[2])), [])
        elif current is not None and re.match(r" *\d+  ", line):
            assert " unknown" not in line or sys.argv[3] in ("-TScout", "-TCM"), line
            address, *rest = line.split()
            code = []
            for token in rest:
                if not re.fullmatch(r"[0-9A-F]{2}", token):
                    break
                code.append(token.lower())
            current.append((int(address), code))
        else:
            current = None
    return out
def nqc(lines):
    """The same from nqc -L: an instruction's bytes end its line, as many as
    the next address (or the size) leaves."""
    out, rows, size = {}, None, 0
    def close():
        if rows is not None:
            ends = [a for a, _ in rows[1:]] + [size]
            out[key] = [(a, tokens[len(tokens) - (end - a):]) for (a, tokens), end in zip(rows, ends)]
    for line in lines:
        head = re.match(r"\*\*\* (Task|Sub) (\d+) = \S+, size: (\d+) bytes", line)
        if head:
            close()
            key, rows, size = (head[1], int(head[2])), [], int(head[3])
        elif rows is not None and re.match(r"\d{3} ", line):
            rows.append((int(line[:3]), line.split()))
    close()
    return out
got = monitor(open(sys.argv[1]).read().splitlines())
want = nqc(open(sys.argv[2]).read().splitlines())
assert want and sorted(got) == sorted(want), (sorted(got), sorted(want))
for key in want:
    assert got[key] == want[key], (key, [(g, w) for g, w in zip(got[key], want[key]) if g != w][:3])
PY
done <<'TABLE'
rcx - -
rcx2 -Trcx2 -
remote -Trcx2 -
scout -TScout -
cm -TCM CyberMaster
TABLE
# What that program sends when it runs: the bytes of each Send UART data as
# its Set instructions in nqc -L leave them (no real RCX runs it here), at
# 4800 8O1 through a line that delivers them whole only to a UART
# programmed so (irline.py). The monitor on --baud 4800 names every pair,
# with no noise, and its record carries its lines. Catches a check, an ID
# or a command read unlike nqc's API builds them, and pairs not framed on
# their own line.
pty_pair remote-monitor remote-peer
exec {uart}<>"$WORK/remote-monitor"
: > "$WORK/err"
"$BIN" --plain --protocol --baud 4800 --com1 "$WORK/remote-monitor" --record "$WORK/remote-line.pcapng" \
  > "$WORK/remote-line.txt" 2> "$WORK/err" & monitor=$!
wait_opened
HERE="$HERE" python3 - "$WORK/remote.L" "$WORK/remote-peer" $uart <<'PY' || fail "the remote's bytes were not sent"
import os, re, sys, time
sys.path.insert(0, os.environ["HERE"])
import irline
uart, sent = {}, []
for line in open(sys.argv[1]):
    set_ = re.match(r"\d{3} set +uart\[(\d+)\], (\d+) ", line)
    send = re.match(r"\d{3} uart +(\d+), (\d+) ", line)
    if set_:
        uart[int(set_[1])] = int(set_[2])
    elif send:
        first, count = int(send[1]), int(send[2])
        sent.append(bytes(uart[first + k] for k in range(count)))
assert len(sent) == 5, sent
peer = os.open(sys.argv[2], os.O_WRONLY | os.O_NOCTTY)
for packet in sent:
    os.write(peer, irline.received(packet, (4800, "O", 1), irline.of_tty(int(sys.argv[3]))))
    time.sleep(0.05)  # the program's next instructions
PY
cat > "$WORK/remote-want.txt" <<'LINES'
Spybot controller 1: button 3
Spybot controller 7 (PC): RCX message 8
Spybot controller 2: ping
Remote channel 2: A forward, B reverse
Remote channel 3: A float, B off
LINES
within $HANG has_lines "$WORK/remote-line.txt" 5 || fail "the remote's pairs: $(cat "$WORK/remote-line.txt")"
kill -TERM "$monitor"; wait "$monitor" 2>/dev/null || true
exec {uart}>&-
diff "$WORK/remote-want.txt" "$WORK/remote-line.txt" > "$WORK/remote.diff" ||
  fail "the remote's pairs are named otherwise: $(cat "$WORK/remote.diff")"
tshark_says "$WORK/remote-line.pcapng" "$WORK/remote-line.txt" brickos 4800
# Spybotics (nqc downloads to it with the firmware download's opcodes) and
# direct commands to both other bricks: each packet theirs, named.
NEEDED=("Start firmware download" "Transfer data")
BRICK=Spybotics watch spybotics -TSpy -d "prog.nqc"
NEEDED=("Play sound")
BRICK=CyberMaster watch cm-raw -TCM -raw 5101
BRICK=Spybotics watch spy-raw -TSpy -raw 5101

# A datalog of 12 points in two of nqc's slices: the monitor's entries hold
# the values nqc prints (the watch as minutes since midnight).
NEEDED=("Upload datalog")
watch datalog -datalog
python3 - "$WORK/datalog.txt" "$WORK/nqc.log" <<'PY' || fail "the datalog differs from nqc's: $(cat "$WORK/datalog.txt")"
import re, sys
lines = open(sys.argv[1]).read().splitlines()
assert "   0  header: 12 points" in lines, lines
values = []
for line in lines:
    entry = re.match(r" *(\d+)  \S.* = (\d+):(\d+)$", line) or re.match(r" *(\d+)  \S.* = (-?\d+)$", line)
    if entry and int(entry[1]) > 0:
        values.append(int(entry[2]) * 60 + int(entry[3]) if entry.lastindex == 3 else int(entry[2]))
printed = [int(v) for v in re.findall(r"^-?\d+$", open(sys.argv[2]).read(), re.M)]
assert values == printed, (values, printed)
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
NEEDED=("Start firmware download" "Transfer data" "Unlock firmware")
watch firmware -firmware "$WORK/small.srec"
# Progress at each block, then the size and the image checksum nqc sent.
grep -q "^Reply \$B2 Transfer data: ok ([0-9]* ms); firmware 400 bytes in 2 blocks$" "$WORK/firmware.txt" &&
  grep -q "^Firmware: 450 bytes in 3 blocks; image checksum $(python3 -c \
    'print("%04X" % (sum((i * 7 + 3) & 0xFF for i in range(450)) & 0xFFFF))') matches$" \
    "$WORK/firmware.txt" || fail "no progress or checksum: $(cat "$WORK/firmware.txt")"
# Play sound with a data byte more than it takes; Get value with one fewer.
NEEDED=("Play sound")
watch more -raw 510304
NEEDED=("Get value")
watch fewer -raw 1234
grep -q "^Request \$51 Play sound: upward sweep, 1 byte more than it takes: 04$" "$WORK/more.txt" ||
  fail "the longer Play sound is not named: $(cat "$WORK/more.txt")"
grep -q "^Request \$12 Get value: 1 byte fewer than it takes: 34$" "$WORK/fewer.txt" ||
  fail "the shorter Get value is not named: $(cat "$WORK/fewer.txt")"

# A capture of two ports: the plugin follows the first, as a replay does,
# or the one rcx.port names, and says so of the other's packets.
python3 "$HERE/rcxstream.py" ports "$WORK/ports.pcapng"
for port in "" COM2; do
  rcx_tshark -r "$WORK/ports.pcapng" ${port:+-o rcx.port:$port} -T fields -e _ws.col.Info > "$WORK/ports.txt" \
    2> "$WORK/tshark.err" || fail "tshark: $(cat "$WORK/tshark.err")"
  follows=${port:-COM1}; other=$([ "$follows" = COM1 ] && echo COM2 || echo COM1)
  skipped="$other: not framed, the view follows $follows (preference rcx.port)"
  if [ "$follows" = COM1 ]; then want=("Request \$10 Alive" "$skipped" "Request \$10 Alive (repeated)")
  else want=("$skipped" "Request \$12 Get value: variable 3" "$skipped"); fi
  [ "$(cat "$WORK/ports.txt")" = "$(printf '%s\n' "${want[@]}")" ] ||
    fail "following ${port:-the first port}: $(cat "$WORK/ports.txt")"
done
# The plugin, found once, loads with no word on standard error. Its fields
# are typed: the opcode a uint8 whose names are those the protocol view
# gives, the data bytes, the kind an enumeration; so the shorter Get value
# is found by its opcode and its one data byte.
rcx_tshark -r "$WORK/fewer.pcapng" -Y 'rcx.opcode == 0x12 && rcx.data == 34' -T fields -E occurrence=f -e rcx.line \
  > "$WORK/found.txt" 2> "$WORK/tshark.err" || fail "tshark: $(cat "$WORK/tshark.err")"
grep -v "^Running as user" "$WORK/tshark.err" && fail "the plugin did not load cleanly: $(cat "$WORK/tshark.err")"
[ "$(cat "$WORK/found.txt")" = "Request \$12 Get value: 1 byte fewer than it takes: 34" ] ||
  fail "rcx.opcode and rcx.data do not find the shorter Get value: $(cat "$WORK/found.txt")"
# A filter on the protocol alone finds every capture packet of the fault
# stream that brings a line: those a filter on a field of every line finds.
for filter in rcx rcx.kind; do
  rcx_tshark -r "$WORK/faults.pcapng" -Y "$filter" > "$WORK/$filter.found" 2> "$WORK/tshark.err" ||
    fail "tshark: $(cat "$WORK/tshark.err")"
done
[ -s "$WORK/rcx.kind.found" ] && cmp -s "$WORK/rcx.kind.found" "$WORK/rcx.found" ||
  fail "the filter rcx finds $(wc -l < "$WORK/rcx.found") capture packets, not the $(wc -l < "$WORK/rcx.kind.found")"
rcx_tshark -G fields > "$WORK/fields.txt" 2>/dev/null
rcx_tshark -G values > "$WORK/values.txt" 2>/dev/null
while read -r field type; do
  grep -qP "^F\t[^\t]*\t$field\t$type\t" "$WORK/fields.txt" || fail "$field is no $type: $(grep -P "\t$field\t" "$WORK/fields.txt")"
done <<'TABLE'
rcx.opcode FT_UINT8
rcx.request FT_UINT8
rcx.data FT_BYTES
rcx.kind FT_UINT8
rcx.name FT_STRING
rcx.line FT_STRING
TABLE
grep -qP "^V\trcx\.kind\t2\tReply$" "$WORK/values.txt" || fail "rcx.kind has no names: $(grep rcx.kind "$WORK/values.txt")"
# Every opcode the protocol view named in these runs has that name here
# (one the table lacks is "unknown" to both).
while read -r op name; do
  grep -qxP "V\trcx\.opcode\t0x$(printf '%x' "0x$op")\t\Q$name\E" "$WORK/values.txt" ||
    fail "rcx.opcode does not name \$$op $name: $(grep -P "\trcx\.opcode\t0x$(printf '%x' "0x$op")\t" "$WORK/values.txt")"
done < <(cat "$WORK"/*.txt | sed -nE 's/^Request \$([0-9A-F]{2}) ([^:(]*[^:( ]).*/\1 \2/p' | grep -v " unknown$" | sort -u)

# A replay that ends with something open: its last line.
while IFS='|' read -r bytes last; do
  python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(sys.argv[1]))' "$bytes" > "$WORK/end.bin"
  got=$("$BIN" --plain --protocol --com1 "file:$WORK/end.bin,fast" | tail -n 1)
  [ "$got" = "$last" ] || fail "the replay of $bytes ends with '$got', not '$last'"
done <<'TABLE'
55 FF 00 F0 0F 01 FE F1 0E|Request $F0 unknown: 1 byte more than it takes: 01
55 FF 00 10 EF 10 EF 12 34|Noise: 12 34
55 FF 00 13 EC 01 FE|Damaged: cut short after 7 of 13 bytes: 55 FF 00 13 EC 01 FE
TABLE
echo "protocol: ok ($(wc -l < "$WORK/download.txt") lines)"
