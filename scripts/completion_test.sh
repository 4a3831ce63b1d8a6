#!/usr/bin/env bash
# The bash completion against a stand-in program whose `ls -1` prints player
# names a foreign PC may have written: each completes as it stands, and none
# is run or expanded as shell text.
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

# The stand-in zuna lists these names whatever it is asked.
names=(
  'intro.mp3'
  '$(touch '"$tmp"'/ran)x.mp3'
  '`touch '"$tmp"'/ran`y.mp3'
  '*'
  'in ;ls.mp3'
  '${HOME}.mp3'
  'ab:cd.mp3'
)
mkdir "$tmp/bin" "$tmp/wd"
printf '%s\n' "${names[@]}" > "$tmp/names"
printf '#!/bin/sh\necho "$*" > %q\ncat %q\n' "$tmp/args" "$tmp/names" > "$tmp/bin/zuna"
chmod +x "$tmp/bin/zuna"
ln -s zuna "$tmp/bin/zuna-emu"
touch "$tmp/wd/other.mp3" "$tmp/wd/[o]ther.mp3"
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

# The program's options reach ls -1 whole, bash having cut "--image=p.img"
# and "cut:3" at "=" and ":" into words of their own.
got=$(complete_line "$tmp/bin/zuna-emu" --image = p.img --fault cut : 3 --uhs rm "in")
[ "$got" = "$(printf '%s\n' 'intro.mp3' 'in ;ls.mp3')" ] || fail "rm in after --image=p.img completes [$got]"
[ "$(cat "$tmp/args")" = "--image=p.img --fault=cut:3 --uhs --timing=instant --quiet ls -1" ] ||
  fail "ls -1 was given [$(cat "$tmp/args")]"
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
