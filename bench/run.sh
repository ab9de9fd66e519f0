#!/usr/bin/env bash
# Sets up what is missing, builds, and prints the benchmark table.
# Usage: bench/run.sh [--runs N] [--seconds S] [--shapes line,bricks,bursts,pieces] [--no-extras]
set -euo pipefail
cd "$(dirname "$0")/.."
bash deps.sh build test bench
bash as-owner.sh cmake --preset shipped >/dev/null
bash as-owner.sh cmake --build build --target infrarot-spion bench-floor
python3 bench/bench.py build/infrarot-spion "$@"
