#!/usr/bin/env bash
# Runs a command in the project folder as the folder's owner: root in
# someone's clone builds and tests as them, so the build output stays
# theirs and their own runs can write there later. Anyone else, and root in
# its own folder, runs it as themselves.
# Usage: as-owner.sh COMMAND [ARG...]
set -euo pipefail
cd "$(dirname "$0")"
owner=$(stat -c %u .)
if [ "$(id -u)" -ne 0 ] || [ "$owner" -eq 0 ]; then exec "$@"; fi
if entry=$(getent passwd "$owner"); then
  IFS=: read -r name _ _ group _ home _ <<<"$entry"
  exec setpriv --reuid="$owner" --regid="$group" --init-groups env HOME="$home" USER="$name" LOGNAME="$name" "$@"
fi
# An owner the machine does not know (an unpacked copy): their ids alone.
exec setpriv --reuid="$owner" --regid="$(stat -c %g .)" --clear-groups "$@"
