#!/usr/bin/env bash
# No package of packages.txt, nor any package it depends on, brings a
# service: a systemd unit (the system's or every user's) or an init script.
# Catches a package like Debian's ser2net, which serves the machine's serial
# ports on TCP ports from boot on once installed. Not counted: packages of
# priority required, on every Debian system whatever this project installs
# (dpkg's daily backup timer), and two whose units start no daemon:
# man-db's daily refresh of the manual's index, procps's setting of the
# kernel's sysctl values at boot. Only installed packages can be looked
# into: the others are named.
set -euo pipefail
list="$(dirname "$0")/../packages.txt"
installed=() absent=()
mapfile -t named < <(sed 's/#.*//' "$list" | awk 'NF { print $1 }')
for package in "${named[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    installed+=("$package")
  else
    absent+=("$package")
  fi
done
mapfile -t brought < <(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
                          --no-breaks --no-replaces --no-enhances "${installed[@]}" | grep -v '^[ <]' | sort -u)
declare -A counted
while read -r package priority; do
  case $package/$priority in */required | man-db/* | procps/*) ;; *) counted[$package]=1 ;; esac
done < <(dpkg-query -W -f='${Package} ${Priority}\n' "${brought[@]}" 2>/dev/null)
found=""
while IFS= read -r line; do
  for package in ${line%%: *}; do
    package=${package%,}
    [ -z "${counted[${package%%:*}]:-}" ] || found+="  $line"$'\n'
  done
done < <(dpkg-query -S '*/systemd/system/?*' '*/systemd/user/?*' '/etc/init.d/?*' 2>/dev/null | grep -v '^diversion ')
[ -z "$found" ] || { printf 'FAIL: packages of packages.txt bring services:\n%s' "$found"; exit 1; }
[ ${#absent[@]} -eq 0 ] || echo "services: not installed, not looked into: ${absent[*]}"
echo "services: ok (${#installed[@]} packages and what they depend on)"
