#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the program. Arguments go to the
# program; without any it watches two simulated RCX bricks.
set -euo pipefail
cd "$(dirname "$0")"
bash deps.sh g++ cmake ninja-build libncurses-dev
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target infrarot-spion
[ $# -eq 0 ] && set -- --com1 sim
exec ./build/infrarot-spion "$@"
