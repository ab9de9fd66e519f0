#!/usr/bin/env bash
# The program starts full-screen and ends cleanly on every way out.
source "$(dirname "$0")/lib.sh"
start_pty_pair

# Alt-X: exit status 0, the last screen stays, the terminal is sane.
start_program --com1 "$WORK/dev"
wait_for "KORVELLSOFT's  Infrarot-Spion   V 1.32      Hilfe   Setup            eXit"
keys M-x
expect_exit 0
expect_sane_terminal
screen | grep -qF "Infrarot-Spion   V 1.32" || fail "the last screen did not stay visible"
"${TM[@]}" kill-server

# Ctrl-C is Ctrl-Break: "^C", exit status 255.
rm -f "$WORK/exit" "$WORK/stty"
start_program --com1 "$WORK/dev"
wait_for "Hilfe   Setup"
keys C-c
expect_exit 255
expect_sane_terminal
screen | grep -q '^\^C' || fail "no ^C on the screen"
"${TM[@]}" kill-server

# SIGTERM ends it cleanly; it dies of the signal (128 + 15).
rm -f "$WORK/exit" "$WORK/stty"
start_program --com1 "$WORK/dev"
wait_for "Hilfe   Setup"
kill -TERM "$(program_pid)"
expect_exit 143
expect_sane_terminal
"${TM[@]}" kill-server

# Closing the terminal (SIGHUP) ends it too.
rm -f "$WORK/exit"
start_program --com1 "$WORK/dev"
wait_for "Hilfe   Setup"
pid=$(program_pid)
"${TM[@]}" kill-server
within $HANG gone "$pid" || fail "the program outlived its terminal"

# Command-line errors: one line on stderr, exit status 1, screen untouched.
set +e
out=$("$BIN" --bogus 2>&1); code=$?
[ $code -eq 1 ] && [ "$(echo "$out" | wc -l)" -eq 1 ] || fail "bad option: $code '$out'"
out=$("$BIN" --com1 "$WORK/nothing-here" 2>&1); code=$?
[ $code -eq 1 ] && echo "$out" | grep -qF "$WORK/nothing-here" || fail "missing device: $code '$out'"
out=$("$BIN" --help); code=$?
[ $code -eq 0 ] && grep -q -- "--com1" <<<"$out" || fail "--help"
set -e
echo "spine: ok"
