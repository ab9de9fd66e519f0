#!/usr/bin/env bash
# What ./run.sh and ./test.sh ask root to install on a machine that has none
# of the project's packages: ./run.sh the packages for building and running
# alone (catches a test's or the bench's tool, tshark or brickOS, installed
# to run the monitor), ./test.sh every package of the tests and the bench
# too. Both ask once, naming all they need in one command. The scripts run
# in a copy of the project's scripts, as an ordinary user (a stand-in id),
# without sudo, on a dpkg that knows no package: they stop at the command
# for root, so nothing is installed or built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/run.sh" "$root/test.sh" "$root/deps.sh" "$root/as-owner.sh" "$root/packages.txt" "$work/"
mkdir "$work/bin"
for tool in bash sh dirname sed grep cat; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
printf '#!/bin/sh\necho 1000\n' > "$work/bin/id"
printf '#!/bin/sh\nexit 1\n' > "$work/bin/dpkg-query"
chmod 755 "$work/bin/id" "$work/bin/dpkg-query"

# The packages of these purposes in packages.txt, sorted.
listed() { sed 's/#.*//' "$root/packages.txt" | awk -v want=" $* " 'NF && index(want, " " $2 " ") { print $1 }' | sort; }
# The packages the command for root that SCRIPT prints names, sorted.
asked() {
  local out code=0
  out=$(cd "$work" && env -i PATH="$work/bin" HOME="$work" bash "./$1" 2>&1) || code=$?
  [ $code -ne 0 ] || { echo "FAIL: $1 went on without its packages: $out" >&2; exit 1; }
  [ "$(grep -c "su -c 'apt-get update && apt-get install" <<<"$out")" -eq 1 ] ||
    { echo "FAIL: $1 did not name one command for root: $out" >&2; exit 1; }
  grep -oP "su -c 'apt-get update && apt-get install -y --no-install-recommends \K[^']*" <<<"$out" | tr ' ' '\n' | sort
}

run=$(asked run.sh)
[ "$run" = "$(listed build)" ] || { echo "FAIL: ./run.sh asks for:"; echo "$run"; echo "where building needs:"; listed build; exit 1; }
for tool in tshark libwireshark-dev lintian gcc-h8300-hms brickos picocom jpnevulator libgtest-dev; do
  ! grep -qx "$tool" <<<"$run" || { echo "FAIL: ./run.sh asks for $tool"; exit 1; }
done
test=$(asked test.sh)
[ "$test" = "$(listed build test bench)" ] || { echo "FAIL: ./test.sh asks for:"; echo "$test"; exit 1; }
echo "install lists: ok (./run.sh $(wc -l <<<"$run") packages, ./test.sh $(wc -l <<<"$test"))"
