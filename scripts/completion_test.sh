#!/usr/bin/env bash
# The bash completion against names files in the cache directory holding
# player names a foreign PC may have written: each completes as it stands,
# none is run or expanded as shell text, and the program itself (a stand-in
# that says so when it runs) is never run for a Tab.
#
#   scripts/completion_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The names the player on 0x378 holds.
names=(
  'intro.mp3'
  '$(touch '"$tmp"'/ran)x.mp3'
  '`touch '"$tmp"'/ran`y.mp3'
  '*'
  'in ;ls.mp3'
  '${HOME}.mp3'
  'ab:cd.mp3'
)
mkdir -p "$tmp/bin" "$tmp/wd" "$tmp/cache/zuna"
printf '#!/bin/sh\ntouch %q\n' "$tmp/program-ran" > "$tmp/bin/zuna"
chmod +x "$tmp/bin/zuna"
ln -s zuna "$tmp/bin/zuna-emu"
touch "$tmp/wd/other.mp3" "$tmp/wd/[o]ther.mp3"
export XDG_CACHE_HOME=$tmp/cache
# names_file FILE IDENTITY NAME...: a names file as the programs write it.
names_file() {
  local f=$1 who=$2
  shift 2
  printf '%s\n' "zuna player names 1" "$who" "$@" > "$tmp/cache/zuna/$f"
}
# The port 0x378 read last; another player on 0x278; the image p.img of the
# working directory.
names_file names-00000001 "LPT port 0x278" 'old0x278.mp3'
names_file names-00000002 "LPT port 0x378" "${names[@]}"
touch -d '1 hour ago' "$tmp/cache/zuna/names-00000001"
touch "$tmp/wd/p.img"
names_file names-00000003 "$(realpath "$tmp/wd/p.img")" 'emu.mp3' 'ab:cd.mp3'
cd "$tmp/wd"

. "$src/completion/zuna.bash"

# complete WORD...: COMPREPLY for the last word of the command line, one a line.
complete_line() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zuna
  printf '%s\n' "${COMPREPLY[@]}"
}

for cmd in get rm order; do
  got=$(complete_line "$tmp/bin/zuna" "$cmd" "")
  [ "$got" = "$(printf '%s\n' "${names[@]}")" ] || fail "$cmd completes [$got]"
  got=$(complete_line "$tmp/bin/zuna" --base 0x378 "$cmd" "in")
  [ "$got" = "$(printf '%s\n' 'intro.mp3' 'in ;ls.mp3')" ] || fail "$cmd in completes [$got]"
done
[ ! -e "$tmp/ran" ] || fail "a player name was run as a command"

# The player the options name: the port of --base, the image of --image
# (bash having cut "--image=p.img" and "cut:3" at "=" and ":" into words of
# their own), else the port read last.
got=$(complete_line "$tmp/bin/zuna" --base 0x278 rm "")
[ "$got" = 'old0x278.mp3' ] || fail "rm with --base 0x278 completes [$got]"
got=$(complete_line "$tmp/bin/zuna" --base 0x3bc rm "")
[ -z "$got" ] || fail "rm with --base 0x3bc (never read) completes [$got]"
got=$(complete_line "$tmp/bin/zuna" --base '$(touch x)' rm "")
[ -z "$got" ] && [ ! -e x ] || fail "a --base that is no number completes [$got]"
got=$(complete_line "$tmp/bin/zuna-emu" --image = p.img --fault cut : 3 --uhs rm "")
[ "$got" = "$(printf '%s\n' emu.mp3 ab:cd.mp3)" ] || fail "rm after --image=p.img completes [$got]"
got=$(complete_line "$tmp/bin/zuna-emu" --image "$tmp/wd/../wd/p.img" get "e")
[ "$got" = emu.mp3 ] || fail "get e with the image's other path completes [$got]"
[ ! -e "$tmp/program-ran" ] || fail "a Tab ran the program"
got=$(complete_line "$tmp/bin/zuna" --base = "")
[ "$got" = "$(printf '%s\n' 0x378 0x3BC 0x278)" ] || fail "--base= completes [$got]"

# A word typed with its quoting completes as the name it stands for.
for typed in 'in\ ;' "'in ;" '"in ;'; do
  got=$(complete_line "$tmp/bin/zuna" rm "$typed")
  [ "$got" = 'in ;ls.mp3' ] || fail "rm $typed completes [$got]"
done

# Every fault of zuna-emu's --fault.
got=" $(complete_line "$tmp/bin/zuna-emu" --fault "" | tr '\n' ' ')"
for f in unplugged never-ready flaky: die-after: corrupt-dir cut: noise: weak:; do
  [[ $got == *" $f "* ]] || fail "--fault does not offer $f: [$got]"
done

# bash breaks words at ':' too: what follows the last one is completed.
for typed in ': ' ': c' ': cd.mp' ; do
  # shellcheck disable=SC2086 # the pieces bash makes of "ab:..."
  got=$(complete_line "$tmp/bin/zuna" get ab $typed)
  [ "$got" = cd.mp3 ] || fail "get ab$typed completes [$got]"
done
got=$(complete_line "$tmp/bin/zuna" rm --all ab :)
[ "$got" = cd.mp3 ] || fail "rm --all ab: completes [$got]"

# File names complete as they stand too, a pattern among them included.
got=$(complete_line "$tmp/bin/zuna" put "[")
[ "$got" = "[o]ther.mp3" ] || fail "put [ completes [$got]"

[ "$failures" = 0 ] || exit 1
echo "completion: all cases passed"
