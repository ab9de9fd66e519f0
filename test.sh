#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the whole test suite: unit tests
# on the emulated PC and end-to-end tests of the real program in tmux on a
# socat pseudo-terminal pair, against ser2net, nqc and brickOS's dll and
# firmdl3 (with gcc-h8300-hms for a brickOS program). Set-up and build output
# go to standard error; the test report to standard output. It installs
# what building, the tests and the bench need, all at once. Root in another
# user's clone builds and tests as that user (as-owner.sh). This is the
# profile-guided program, as shipped (the preset "shipped" of
# CMakePresets.json); the edit loop is the preset "dev" and `ctest --preset unit`.
set -euo pipefail
cd "$(dirname "$0")"
bash deps.sh build test bench >&2
bash as-owner.sh cmake --preset shipped -DBUILD_TESTING=ON >&2
bash as-owner.sh cmake --build --preset shipped >&2
bash as-owner.sh ctest --preset shipped -j "$(nproc)"
