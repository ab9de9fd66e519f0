#!/usr/bin/env bash
# The boundaries the build states, checked on the sources: the system's
# folders reach the machine through platform/Platform.h alone (no other
# header of platform/ and no host header: POSIX, termios, curses), and the
# platform's layers point down only (host -> pc -> line -> base; the
# Wireshark plugin's dissector/ stands on pc's clock and base), with curses
# known to the host alone. Catches a leak across a boundary before it
# is built on.
set -u
cd "$(dirname "$0")/.."
status=0
includes() { grep -n -E '^\s*#\s*include' "$@"; }
leak() {
  if [ -n "$2" ]; then
    echo "$1:"
    echo "$2"
    status=1
  fi
}
leak "the system includes platform internals or host headers" "$(
  includes shell/* serial/* monitor/* ui/* |
    grep -E '"platform/|<(unistd|fcntl|termios|poll|curses|ncurses|term|signal|sys/[a-z]+)\.h>' |
    grep -v '"platform/Platform.h"')"
leak "base/ includes a layer above it" "$(includes platform/base/* | grep -E '"platform/' | grep -v '"platform/base/')"
leak "line/ includes a layer above it" "$(includes platform/line/* | grep -E '"platform/' | grep -vE '"platform/(base|line)/')"
leak "pc/ includes a layer above it" "$(includes platform/pc/* | grep -E '"platform/' |
  grep -vE '"platform/((base|line|pc)/|Platform\.h")')"
leak "dissector/ includes what it does not stand on" "$(includes platform/dissector/* | grep -E '"platform/' |
  grep -vE '"platform/((base|pc|dissector)/|Platform\.h")')"
leak "curses outside host/" "$(includes platform/base/* platform/line/* platform/pc/* | grep -E '<(curses|ncurses|term)\.h>')"
[ "$status" = 0 ] && echo "boundary: the system sees platform/Platform.h alone; the platform's layers point down"
exit "$status"
