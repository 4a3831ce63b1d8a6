#!/usr/bin/env bash
# Every C++ file of the tree is in the form .clang-format gives it. Names each
# file that differs and the one command that puts them all right.
#
#   scripts/format_check.sh REPO
set -uo pipefail
repo=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$repo" || exit 2
if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format is not installed" >&2
  exit 77
fi
# The files git tracks when the tree is a git work tree; else (a release
# tarball, a machine without git) every C++ file but those of build trees (a
# CMakeCache.txt) and hidden folders, as the layer check walks the tree.
tracked() {
  [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ] && git ls-files '*.cpp' '*.h'
}
mapfile -t files < <(tracked ||
  find . -mindepth 1 -type d \( -name '.*' -o -exec test -e '{}/CMakeCache.txt' \; \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
bad=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  printf 'not in the .clang-format form: %s\n' "${bad[@]}" >&2
  echo "fix: clang-format -i ${bad[*]}" >&2
  exit 1
fi
echo "${#files[@]} files in form"
