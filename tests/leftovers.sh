#!/usr/bin/env bash
# The end of a test run: the temporary folder that every test was given
# (TMPDIR, and TMUX_TMPDIR for tmux's sockets) is empty again. Catches a
# test, or a tool it runs, that leaves a file, a folder or a socket behind
# (a tmux server's socket outlives its server; lintian leaves a database of
# its own). The folder of tmux's sockets may stay, empty: tmux makes it
# once for all servers. The folder goes away in any case.
set -euo pipefail
dir=${1:?the folder the tests had for their temporary files}
left=$(find "$dir" -mindepth 1 ! \( -type d -name 'tmux-*' -empty \) -printf '%P\n' | sort)
rm -rf "$dir"
[ -z "$left" ] || { echo "FAIL: the tests left behind in $dir:"; echo "$left"; exit 1; }
echo "leftovers: none"
