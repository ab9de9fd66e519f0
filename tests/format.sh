#!/usr/bin/env bash
# The sources keep the project's format (.clang-format: 4 spaces, 120
# columns): every C++ file of the tree as clang-format would write it.
# Catches a file committed without `clang-format -i`, which would make the
# next one's diff carry its reformatting.
set -u
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format: clang-format is missing"; exit 1; }
mapfile -t files < <(find shell serial monitor ui platform tests bench packaging -name '*.cpp' -o -name '*.h' | sort)
[ "${#files[@]}" -gt 0 ] || { echo "format: no sources found"; exit 1; }
if ! clang-format --dry-run -Werror "${files[@]}"; then
  echo "format: run clang-format -i on the files above"
  exit 1
fi
echo "format: the sources are as clang-format writes them"
