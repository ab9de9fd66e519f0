#!/usr/bin/env bash
# Prints the path of a ser2net that runs as an ordinary program: the binary
# of Debian's ser2net package, unpacked into DIR the first time (apt-get
# download and dpkg -x need no root). The package itself is never installed:
# it enables a service that serves the machine's serial ports on TCP ports.
# Its libraries are plain library packages (packages.txt).
# Usage: ser2net.sh DIR
set -euo pipefail
dir=${1:?folder for the unpacked package}
bin=$dir/usr/sbin/ser2net
exec 9>"$dir.lock"
flock 9
if ! "$bin" -v >/dev/null 2>&1; then
  work=$(mktemp -d "$dir.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  if ! (cd "$work" && apt-get download ser2net) > "$work/log" 2>&1; then
    echo "ser2net.sh: apt-get download ser2net failed (as root, apt-get update fetches the package lists):" >&2
    cat "$work/log" >&2
    exit 1
  fi
  dpkg -x "$work"/ser2net_*.deb "$work/root"
  rm -rf "$dir"
  mv "$work/root" "$dir"
  "$bin" -v >/dev/null 2>&1 || { echo "ser2net.sh: the unpacked ser2net does not start:" >&2; ldd "$bin" >&2; exit 1; }
fi
echo "$bin"
