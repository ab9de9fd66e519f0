#!/usr/bin/env bash
# --wait: a source that is not there at the start is a notice and a wait,
# not an end: the program shows the line once the server is started or the
# device appears. Catches --wait ending the program as before (status 1), a
# wait that never tries again, and bytes lost after the late start.
source "$(dirname "$0")/lib.sh"
MASTER="55 FF 00 F7 08 97 68 8E 71"
MASTER_LINE='Message from Master: $97 -> Motor ABC  Fwd,  Geschwindigkeit = 7.'

wait_text() {  # FILE TEXT: until FILE holds TEXT
  within $HANG grep -qF -- "$2" "$1" || fail "$1 never held '$2': $(cat "$1")"
}

# A raw tcp server that comes up after the program: it sends a packet.
case_server() {
  local port; port=$(free_port)
  "$BIN" --plain --wait --com1 "tcp:127.0.0.1:$port" > "$WORK/out" 2> "$WORK/err" & local pid=$!
  wait_text "$WORK/err" "Connection refused; waiting for the server"
  kill -0 "$pid" || fail "the program ended: $(cat "$WORK/err")"
  python3 -c "import sys; sys.stdout.buffer.write(bytes.fromhex('${MASTER// /}'))" > "$WORK/packet"
  socat -u OPEN:"$WORK/packet" TCP-LISTEN:"$port",bind=127.0.0.1,reuseaddr 2>/dev/null &
  wait_text "$WORK/err" "127.0.0.1:$port: connected"
  wait_text "$WORK/out" "$MASTER_LINE"
  kill "$pid"; wait "$pid" 2>/dev/null || true
}

# A device path that does not exist yet (a USB adapter plugged in later).
case_device() {
  "$BIN" --plain --wait --com1 "$WORK/dev" > "$WORK/out" 2> "$WORK/err" & local pid=$!
  wait_text "$WORK/err" "$WORK/dev: No such file or directory; waiting for the device"
  start_pty_pair
  wait_text "$WORK/err" "$WORK/dev: the device is there"
  send_hex $MASTER
  wait_text "$WORK/out" "$MASTER_LINE"
  kill "$pid"; wait "$pid" 2>/dev/null || true
}

for c in server device; do
  fresh
  "case_$c"
  echo "wait: $c ok"
done
