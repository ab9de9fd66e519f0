#!/usr/bin/env bash
# The set-up as an ordinary user, as a scratch user made for the test (so it
# needs root, and is skipped otherwise), with a user's PATH: no sudo, no
# /usr/sbin.
# - deps.sh with every package there asks for no root and prints nothing;
#   with packages missing and no sudo it names one command for root that
#   installs all of them, without recommends, and fails.
# - With --suite (.ci/run; it takes as long as ./test.sh): root's ./run.sh in
#   the user's fresh clone (of the committed HEAD) builds as the user, and
#   then ./test.sh as the user passes there, and leaves nothing in the clone
#   that is not the user's. Catches a test that needs root or a command off
#   a user's PATH, and root-owned build output that the user cannot write.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then echo "as_user: skipped, needs root to make a scratch user"; exit 0; fi
user="spion$$"
home="/home/$user"
work=$(mktemp -d)
cleanup() {
  # Whatever the user's runs left behind would fail the test below; here it
  # only must not keep the user from being removed.
  for pid in $(pgrep -u "$user"); do kill "$pid" 2>/dev/null || true; done
  userdel -f -r "$user" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
useradd -m "$user"
user_path=/usr/local/bin:/usr/bin:/bin:/usr/games
as_user() { runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH="$user_path" LANG=C.UTF-8 "$@"; }

# deps.sh beside a list of its own, on a PATH without sudo.
cp "$root/deps.sh" "$work/deps.sh"
printf 'bash bench\ncoreutils bench\nno-such-package-spion build\nno-such-tool-spion test\n' > "$work/packages.txt"
mkdir "$work/bin"
for tool in bash sh dirname dpkg-query grep id sed; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
chmod -R a+rX "$work"
deps() { runuser -u "$user" -- env -i PATH="$work/bin" HOME="$home" bash "$work/deps.sh" "$@"; }

out=$(deps bench 2>&1) || { echo "FAIL: all there gave exit $?: $out"; exit 1; }
[ -z "$out" ] || { echo "FAIL: all there printed: $out"; exit 1; }
set +e
out=$(deps build test bench 2>&1); code=$?
set -e
[ $code -eq 1 ] || { echo "FAIL: packages missing without sudo gave exit $code: $out"; exit 1; }
want="su -c 'apt-get update && apt-get install -y --no-install-recommends no-such-package-spion no-such-tool-spion'"
grep -qF "$want" <<<"$out" || { echo "FAIL: no command for root, $want, in: $out"; exit 1; }
echo "as_user: deps.sh ok"
[ "${1:-}" = --suite ] || exit 0

# The whole suite as the user, in a fresh clone that root has built in.
clone="$home/infrarot-spion"
git clone --quiet "$root" "$clone"
chown -R "$user:" "$clone"
(cd /tmp && bash "$clone/run.sh" --version) > "$work/run.out" 2>&1 || { echo "FAIL: root's ./run.sh:"; cat "$work/run.out"; exit 1; }
start=$(date +%s)
if ! (cd "$clone" && as_user bash ./test.sh) > "$work/test.out" 2>&1; then
  echo "FAIL: ./test.sh as an ordinary user in a fresh clone:"; cat "$work/test.out"; exit 1
fi
seconds=$(( $(date +%s) - start ))
others=$(find "$clone" ! -user "$user" | head -5)
[ -z "$others" ] || { echo "FAIL: files in the user's clone that are not theirs:"; echo "$others"; exit 1; }
# Ended processes that the machine's init has not reaped yet do not count
# (and ps fails when it finds none at all).
left=$({ ps -u "$user" -o stat=,pid=,args= || true; } | awk '$1 !~ /^Z/')
[ -z "$left" ] || { echo "FAIL: the user's test run left processes behind:"; echo "$left"; exit 1; }
echo "as_user: ./test.sh as an ordinary user in a fresh clone ok: $(grep -oP 'out of \K[0-9]+' "$work/test.out") tests in $seconds s"
