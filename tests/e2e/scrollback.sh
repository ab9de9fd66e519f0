#!/usr/bin/env bash
# Scrollback in full screen: rows that scrolled out of the monitor's window
# come back on PgUp and stay while the line goes on; End returns to the live
# view, which lost nothing meanwhile; paged through from the oldest, every
# row is there once more. The help window and the setup dialog keep their
# keys. Catches rows lost to the frame rate (many rows scroll between two
# frames), a held view that moves with the line, and PgUp taken from the
# setup dialog.
source "$(dirname "$0")/lib.sh"
start_pty_pair
start_program --hex --com1 "$WORK/dev"
wait_started

rows() {  # FROM TO: hex rows "KK KK ..." of 26 bytes each
  python3 - "$WORK/peer" "$1" "$2" <<'PY'
import os, sys, time
fd = os.open(sys.argv[1], os.O_WRONLY)
for k in range(int(sys.argv[2]), int(sys.argv[3]) + 1):
    os.write(fd, bytes([k]) * 26)
    time.sleep(0.005)
PY
}
row() { printf '%02X ' $(for _ in $(seq 26); do echo "$1"; done) | sed 's/ $//'; }
rows 1 60
wait_for "$(row 60)"
screen | grep -qF "$(row 30)" && fail "row 30 is still on the live screen"
# turn KEY: the key moves the view; the window title says where it is now,
# written after the rows of the same frame: then the screen shows them all.
turn() {
  local was; was=$(title)
  keys "$1"
  turned() { [ "$(title)" != "$was" ]; }
  within $HANG turned || fail "$1 did not move the view"
}
turn PPage
shows "Zeilen zur" || fail "PgUp did not hold the view"
screen | grep -qF "$(row 30)" || fail "PgUp does not bring back row 30"
held=$(screen | tail -n +2)
# The title line counts the rows back: ten more at least once rows 61 to 70
# are in (the idle break after a full row may add an empty one).
back() { screen | head -1 | grep -oE "[0-9]+ Zeilen zur" | cut -d' ' -f1; }
before=$(back)
rows 61 70
ten_more() { [ "$(back)" -ge $((before + 10)) ]; }
within $HANG ten_more || fail "the held view counts $(back) rows back, not $((before + 10))"
[ "$(screen | tail -n +2)" = "$held" ] || fail "the held view moved with the line"
turn End
screen | grep -qF "$(row 70)" || fail "End did not show row 70"
screen | head -1 | grep -qF "Infrarot-Spion   V 1.32" || fail "the title line still says the view is held"
# The idle break after row 70 adds an empty row; paged through before it
# came, the live view at the end would scroll by that row as it is looked
# at. Once it has come, row 70 stands on line 23, above it and the cursor's.
settled() { [ "$(screen | grep -nF "$(row 70)" | cut -d: -f1)" = 23 ]; }
within $HANG settled || fail "the idle break after row 70 did not come"

# From the oldest row on, a page at a time back to live: every row once more.
turn PPage
turn Home
seen=$(screen)
for pages in 1 2 3 4 5 6; do
  turn NPage
  seen+=$(screen)
  shows "Zeilen zur" || break
done
screen | head -1 | grep -qF "Infrarot-Spion   V 1.32" || fail "PgDn did not come back to live after $pages pages"
for k in $(seq 70); do grep -qF "$(row "$k")" <<<"$seen" || fail "row $k was lost"; done

# Alt-H while held opens the help window; PgUp in the setup is its own.
keys PPage
wait_for "Zeilen zur"
keys M-h
wait_for "Infrarot-Spion: Hilfe"
keys x
wait_without "Infrarot-Spion: Hilfe"
keys M-s
wait_for "IR-Spion - Setup"
keys PPage
wait_for "Bsc = \$49"
keys Escape
wait_without "IR-Spion - Setup"
keys M-x
expect_exit 0
echo "scrollback: ok"
