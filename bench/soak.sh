#!/usr/bin/env bash
# Soak: the full-screen program on the simulated bricks for MINUTES (default
# 10), with the help window and the setup dialog opened and closed again and
# again, stopped and continued (SIGSTOP, SIGCONT) and resized (also below
# 80 x 25) now and then. Prints the resident memory once a minute; fails if the program
# ends, or if its memory grows by more than 1 MiB.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
bash deps.sh build test bench
bash as-owner.sh cmake --preset shipped >/dev/null
bash as-owner.sh cmake --build build --target infrarot-spion >/dev/null
bin=$PWD/build/infrarot-spion
tm=(tmux -u -L "soak-$$" -f /dev/null)
# The server and the socket it leaves behind.
trap '"${tm[@]}" kill-server 2>/dev/null || true; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/soak-$$"' EXIT
"${tm[@]}" new-session -d -x 80 -y 25 "env LANG=C.UTF-8 $bin --com1 sim --strict; sleep 600"
sleep 1
pid=$(pgrep -n -f "^$bin --com1 sim --strict")
rss() { awk '/^VmRSS/ {print $2}' "/proc/$pid/status"; }
first=$(rss)
echo "minute 0: $first KiB"
end=$((SECONDS + minutes * 60))
next=$((SECONDS + 60)); minute=0; cycles=0
while [ $SECONDS -lt $end ]; do
  "${tm[@]}" send-keys M-h; sleep 0.3; "${tm[@]}" send-keys x; sleep 0.3
  "${tm[@]}" send-keys M-s; sleep 0.2; "${tm[@]}" send-keys + D; sleep 0.2; "${tm[@]}" send-keys Escape; sleep 0.3
  "${tm[@]}" send-keys M-s; sleep 0.2; "${tm[@]}" send-keys p Enter; sleep 0.3
  if [ $((cycles % 5)) -eq 0 ]; then
    kill -STOP "$pid"; sleep 0.5; kill -CONT "$pid"
    "${tm[@]}" resize-window -x 70 -y 20; sleep 0.2; "${tm[@]}" resize-window -x 100 -y 30; sleep 0.2
    "${tm[@]}" resize-window -x 80 -y 25
  fi
  cycles=$((cycles + 1))
  kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program ended"; exit 1; }
  if [ $SECONDS -ge $next ]; then
    minute=$((minute + 1)); next=$((next + 60))
    echo "minute $minute: $(rss) KiB after $cycles window cycles"
  fi
done
last=$(rss)
"${tm[@]}" send-keys M-x
echo "resident memory: $first KiB at the start, $last KiB after $minutes minutes and $cycles cycles"
[ $((last - first)) -le 1024 ] || { echo "FAIL: memory grew"; exit 1; }
echo "soak: ok"
