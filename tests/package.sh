#!/usr/bin/env bash
# The Debian package: it holds the program, its man page, the udev rule for
# the USB tower, the bash completion and the Wireshark plugin where
# Wireshark looks for the plugins of its version (catches a file left out of
# the install), with no dependency on Wireshark's libraries;
# lintian finds nothing to warn about; its postinst asks a running udev to
# apply the rule to a tower already plugged in, and is quiet and successful
# without one (a chroot).
set -euo pipefail
build=${1:?build folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" > "$work/cpack.log" 2>&1 ||
  { echo "FAIL: cpack:"; cat "$work/cpack.log"; exit 1; }
deb=$(echo "$work"/infrarot-spion_*.deb)
contents=$(dpkg-deb -c "$deb")
for file in usr/bin/infrarot-spion usr/share/man/man1/infrarot-spion.1.gz usr/lib/udev/rules.d/60-legousbtower.rules \
            usr/share/bash-completion/completions/infrarot-spion usr/share/doc/infrarot-spion/copyright; do
  grep -q " \./$file\$" <<<"$contents" || { echo "FAIL: the package lacks $file"; echo "$contents"; exit 1; }
done
plugins=$(tshark -G folders 2>/dev/null | sed -n 's|^Global Plugins:[[:space:]]*/||p')
grep -q " \./${plugins:?tshark names no plugin folder}/epan/infrarot-spion-rcx.so\$" <<<"$contents" ||
  { echo "FAIL: the package lacks the plugin in /$plugins/epan"; echo "$contents"; exit 1; }
! dpkg-deb -f "$deb" Depends | grep -q wireshark || { echo "FAIL: the package depends on Wireshark"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q libncursesw || { echo "FAIL: no dependency on ncursesw"; exit 1; }
dpkg-deb -f "$deb" Recommends | grep -qw bash-completion || { echo "FAIL: bash-completion is not recommended"; exit 1; }

# lintian leaves a database file in TMPDIR: the test's own folder takes it.
out=$(TMPDIR="$work" lintian --fail-on error,warning "$deb" 2>&1) || { echo "FAIL: lintian:"; echo "$out"; exit 1; }

# The postinst runs with a udevadm that records its calls.
dpkg-deb -e "$deb" "$work/control"
mkdir "$work/bin"
printf '#!/bin/sh\necho "$*" >> %q\n' "$work/udevadm.calls" > "$work/bin/udevadm"
chmod 755 "$work/bin/udevadm"
PATH="$work/bin:$PATH" sh "$work/control/postinst" configure || { echo "FAIL: postinst configure gave exit $?"; exit 1; }
if [ -S /run/udev/control ]; then
  grep -q "^trigger .*--action=add" "$work/udevadm.calls" 2>/dev/null || { echo "FAIL: postinst did not trigger udev"; exit 1; }
else
  [ ! -e "$work/udevadm.calls" ] || { echo "FAIL: postinst called udevadm without udev: $(cat "$work/udevadm.calls")"; exit 1; }
fi
echo "package: ok"
