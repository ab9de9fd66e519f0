#!/usr/bin/env bash
# Quick figure: CPU of the full-screen program while 11520 bytes/s of RCX
# packets arrive on a pty (the program set to 115200 bit/s in its setup).
set -euo pipefail
BIN=${BIN:-./build/infrarot-spion}
W=$(mktemp -d)
socat pty,raw,echo=0,link=$W/dev pty,raw,echo=0,link=$W/peer & S=$!
sleep 0.5
T=(tmux -u -L bench-$$ -f /dev/null)
"${T[@]}" new-session -d -x 80 -y 25 "env LANG=C.UTF-8 $BIN --com1 $W/dev; sleep 60"
sleep 1
"${T[@]}" send-keys M-s; sleep 0.3
for _ in $(seq 18); do "${T[@]}" send-keys +; done
"${T[@]}" send-keys N Enter; sleep 0.5
PID=$(pgrep -f -n "^$BIN --com1 $W/dev")
t1=$(awk '{print $14+$15}' /proc/$PID/stat); v1=$(awk '/^voluntary/{print $2}' /proc/$PID/status)
python3 bench/producer.py $W/peer 11520 ${SECONDS_RUN:-10}
t2=$(awk '{print $14+$15}' /proc/$PID/stat); v2=$(awk '/^voluntary/{print $2}' /proc/$PID/status)
echo "cpu: $(( (t2 - t1) * 100 / 100 / ${SECONDS_RUN:-10} ))% (ticks $((t2-t1))), wake-ups/s: $(( (v2 - v1) / ${SECONDS_RUN:-10} ))"
"${T[@]}" kill-server; kill $S; rm -rf "$W"
