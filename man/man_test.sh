#!/usr/bin/env bash
# Each manual page names everything its program's help names: every option of
# PROG --help, every command, and every option of PROG COMMAND --help, as
# man shows the page.
#
#   man/man_test.sh SOURCE_DIR PROGRAM_DIR
# Exits 77 (skipped) when man is not installed.
set -euo pipefail
src=$1
bin=$2
command -v man >/dev/null 2>&1 || {
  echo "SKIP: man is not installed (./test.sh installs it)"
  exit 77
}
failures=0
# The programs' files (zuna-emu's image, the state and cache kept beside it)
# in a folder of the test's own, never the user's.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/data XDG_STATE_HOME=$tmp/state XDG_CACHE_HOME=$tmp/cache
# The options a --help text names (the first words of its "  -x" and
# "  --name" lines).
help_options() {
  sed -nE 's/^  (-[^ ,]+)(, (--[^ ]+))?.*/\1 \3/p' | tr ' ' '\n' | { grep -E '^-' || true; } | sort -u
}
for prog in zuna zuna-emu; do
  page=$(MANWIDTH=1000 MAN_KEEP_FORMATTING= man -l "$src/man/$prog.1" 2>/dev/null | col -b)
  # Each word of the page on a line of its own, the punctuation around it cut.
  words=$(tr -s ' \t|' '\n\n\n' <<<"$page" | sed -E 's/^[][(),;:"|]+//; s/[][(),;:".|]+$//' | sort -u)
  commands=$("$bin/$prog" --help | tr '\n' ' ' | sed -E 's/.*without the screen \(([^;]*);.*/\1/' |
    tr -d ' ' | tr ',' '\n')
  want=$("$bin/$prog" --help | help_options)
  for c in $commands; do
    want+=$'\n'"$c"$'\n'"$("$bin/$prog" "$c" --help | help_options)"
  done
  for w in $(sort -u <<<"$want"); do
    grep -qxF -- "$w" <<<"$words" || {
      echo "FAIL: $prog.1 does not name $w" >&2
      failures=$((failures + 1))
    }
  done
done
[ "$failures" = 0 ] || exit 1
echo "man pages: every command and option named"
