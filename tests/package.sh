#!/usr/bin/env bash
# The Debian package holds the program, its man page, the udev rule for the
# USB tower, the bash completion and the Wireshark dissector where Wireshark
# looks for Lua plugins. Catches a file left out of the install.
set -euo pipefail
build=${1:?build folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >/dev/null
contents=$(dpkg-deb -c "$work"/infrarot-spion_*.deb)
for file in usr/bin/infrarot-spion usr/share/man/man1/infrarot-spion.1 usr/lib/udev/rules.d/60-legousbtower.rules \
            usr/share/bash-completion/completions/infrarot-spion; do
  grep -q " \./$file\$" <<<"$contents" || { echo "FAIL: the package lacks $file"; echo "$contents"; exit 1; }
done
dissector=$(tshark -G folders 2>/dev/null | sed -n 's|^Global Lua Plugins:[[:space:]]*/||p')
grep -q " \./${dissector:?tshark names no Lua plugin folder}/infrarot-spion-rcx.lua\$" <<<"$contents" ||
  { echo "FAIL: the package lacks the dissector in /$dissector"; echo "$contents"; exit 1; }
dpkg-deb -f "$work"/infrarot-spion_*.deb Depends | grep -q libncursesw || { echo "FAIL: no dependency on ncursesw"; exit 1; }
echo "package: ok"
