#!/usr/bin/env bash
# Installs the Debian packages that the named purposes need (packages.txt
# beside this script), if any is missing.
# Usage: deps.sh PURPOSE...
# Nothing missing: nothing happens, and root is never asked for. Otherwise
# it installs all that is missing at once, as root or through sudo; without
# sudo it names the one command to run as root and fails.
set -euo pipefail
list="$(dirname "$0")/packages.txt"
[ $# -gt 0 ] || { echo "usage: deps.sh PURPOSE..." >&2; exit 2; }
missing=()
while read -r package purpose _; do
  if [ -n "$package" ] && [[ " $* " == *" $purpose "* ]]; then
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  fi
done < <(sed 's/#.*//' "$list")
[ ${#missing[@]} -eq 0 ] && exit 0
install=(apt-get install -y --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
  apt-get update && DEBIAN_FRONTEND=noninteractive "${install[@]}"
elif command -v sudo >/dev/null 2>&1; then
  sudo sh -c "apt-get update && DEBIAN_FRONTEND=noninteractive ${install[*]}"
else
  echo "deps.sh: these Debian packages are missing: ${missing[*]}" >&2
  echo "deps.sh: install them once as root, then run this again:" >&2
  echo "  su -c 'apt-get update && ${install[*]}'" >&2
  exit 1
fi
