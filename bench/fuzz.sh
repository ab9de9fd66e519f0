#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: bench/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
# (FuzzCapture: random captures read and replayed through the program.)
# Prints each target's executions per second; a finding is written to
# build-fuzz/findings/ and ends the script with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash deps.sh build test bench fuzz
# Root in another user's clone fuzzes as that user, so build-fuzz/ stays
# theirs (as-owner.sh); the script starts again as them.
[ "$(id -u)" -ne 0 ] || [ "$(stat -c %u .)" -eq 0 ] || exec bash as-owner.sh bash bench/fuzz.sh "$@"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DSPION_FUZZ=ON >/dev/null
cmake --build build-fuzz
mkdir -p build-fuzz/findings
status=0
for target in FuzzFraming FuzzUart FuzzKeys FuzzCommandLine FuzzLight FuzzCapture; do
  mkdir -p "build-fuzz/corpus/$target"
  # The seeds kept with the tests (files that once found a fault) start it.
  [ ! -d "tests/fuzz/corpus/$target" ] || cp -n "tests/fuzz/corpus/$target"/* "build-fuzz/corpus/$target/"
  log="build-fuzz/$target.log"
  if ! ASAN_OPTIONS=detect_leaks=0 "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build-fuzz/findings/$target-" "build-fuzz/corpus/$target" >"$log" 2>&1; then
    echo "$target: FINDING, see $log and build-fuzz/findings/"
    status=1
    continue
  fi
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  echo "$target: ${runs:-?} executions in ${seconds} s ($(( ${runs:-0} / seconds )) per second), no finding"
done
exit $status
