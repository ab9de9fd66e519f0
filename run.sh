#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the program. Arguments go to the
# program, relative paths as seen from where it was called; without a source
# it watches two simulated RCX bricks. Everything but the program's own
# output goes to standard error, so `./run.sh --plain ... > out.txt` holds
# the monitor's lines alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# What building and running need, nothing of the tests' and the bench's: a
# first configure leaves the tests out (./test.sh takes them in).
bash "$here/deps.sh" build >&2
testing=()
[ -e "$here/build/CMakeCache.txt" ] || testing=(-DBUILD_TESTING=OFF)
bash "$here/as-owner.sh" cmake --preset shipped "${testing[@]}" >&2
bash "$here/as-owner.sh" cmake --build --preset shipped --target infrarot-spion >&2
# A source is given with --comN or alone (a word that is no option's value).
port_given=no
value_next=no
for arg in "$@"; do
  if [ $value_next = yes ]; then value_next=no; continue; fi
  case $arg in
    --com[1-4] | --com[1-4]=* | --list | --help | -h | --version | -V) port_given=yes ;;
    --baud | --format | --irq | --port | --color | --log | --record) value_next=yes ;;
    -*) ;;
    *) port_given=yes ;;
  esac
done
[ $port_given = no ] && set -- --com1 sim "$@"
exec "$here/build/infrarot-spion" "$@"
