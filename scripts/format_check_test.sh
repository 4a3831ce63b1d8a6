#!/usr/bin/env bash
# The format check in a tree without git, as a release tarball or a machine
# without git has it: the tree's own files are judged, and those of build
# trees (a CMakeCache.txt) and hidden folders are not.
#
#   scripts/format_check_test.sh REPO
set -uo pipefail
repo=$1
command -v clang-format >/dev/null 2>&1 || exit 77
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

tree=$tmp/tree
mkdir -p "$tree/app" "$tree/build/_deps/gtest" "$tree/build-asan" "$tree/.cache"
cp "$repo/.clang-format" "$tree/"
printf 'int f();\n' > "$tree/app/good.cpp"
unformatted='int   g( ) {return 2 ;}'
touch "$tree/build/CMakeCache.txt" "$tree/build-asan/CMakeCache.txt"
for f in build/_deps/gtest/gtest.h build-asan/gen.cpp .cache/x.cpp; do
  printf '%s\n' "$unformatted" > "$tree/$f"
done

out=$(bash "$repo/scripts/format_check.sh" "$tree" 2>&1) ||
  fail "build trees and hidden folders were judged: $out"

printf '%s\n' "$unformatted" > "$tree/app/bad.h"
out=$(bash "$repo/scripts/format_check.sh" "$tree" 2>&1) && fail "app/bad.h passed: $out"
grep -qx 'not in the .clang-format form: app/bad.h' <<<"$out" || fail "app/bad.h not named: $out"
grep -q 'build\|cache' <<<"$out" && fail "a build tree or hidden folder named: $out"
exit 0
