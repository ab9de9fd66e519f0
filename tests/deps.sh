#!/usr/bin/env bash
# deps.sh as an ordinary user: with every package there it asks for no root
# and succeeds; with one missing and no sudo on the PATH it names the command
# to run as root and fails. Runs as a scratch user made for the test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then echo "deps: skipped, needs root to make a scratch user"; exit 0; fi
user="spiondeps$$"
work=$(mktemp -d)
trap 'userdel -r "$user" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
useradd -m "$user"
cp "$root/deps.sh" "$work/deps.sh"
chmod 755 "$work" "$work/deps.sh"
# A PATH without sudo: only the commands deps.sh needs.
mkdir "$work/bin"
for tool in bash sh dpkg-query grep id; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
run() { runuser -u "$user" -- env -i PATH="$work/bin" HOME="/home/$user" bash "$work/deps.sh" "$@"; }

out=$(run bash coreutils 2>&1) || { echo "FAIL: all present gave exit $?: $out"; exit 1; }
[ -z "$out" ] || { echo "FAIL: all present printed: $out"; exit 1; }

set +e
out=$(run bash no-such-package-spion 2>&1); code=$?
set -e
[ $code -eq 1 ] || { echo "FAIL: a missing package without sudo gave exit $code: $out"; exit 1; }
grep -qF "su -c 'apt-get update && apt-get install -y no-such-package-spion'" <<<"$out" ||
  { echo "FAIL: no command for root in: $out"; exit 1; }
echo "deps: ok"
