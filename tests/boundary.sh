#!/usr/bin/env bash
# The system's folders reach the machine through platform/Platform.h alone:
# no other header of platform/ and no host header (POSIX, termios, curses).
# Catches a leak across the boundary before it is built on.
set -u
cd "$(dirname "$0")/.."
leaks=$(grep -n -E '^\s*#\s*include' shell/* serial/* monitor/* ui/* |
  grep -E '"platform/|<(unistd|fcntl|termios|poll|curses|ncurses|term|signal|sys/[a-z]+)\.h>' |
  grep -v '"platform/Platform.h"')
if [ -n "$leaks" ]; then
  echo "the system includes platform internals or host headers:"
  echo "$leaks"
  exit 1
fi
echo "boundary: the system sees platform/Platform.h alone"
