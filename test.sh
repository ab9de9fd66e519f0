#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the whole test suite: unit tests
# on the emulated PC and end-to-end tests of the real program in tmux on a
# socat pseudo-terminal pair.
set -euo pipefail
cd "$(dirname "$0")"
bash deps.sh g++ cmake ninja-build libncurses-dev libgtest-dev tmux socat python3 procps
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
