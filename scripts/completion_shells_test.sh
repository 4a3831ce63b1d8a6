#!/usr/bin/env bash
# The completions of bash, zsh and fish, each loaded as its shell loads an
# installed one (bash sourcing the file, zsh's compinit from its fpath, fish
# from a vendor_completions.d in XDG_DATA_DIRS): each offers exactly the
# options and commands that the programs' --help and COMMAND --help name,
# and the player names of the right player from the names files in the cache
# directory, hostile ones completing as they stand; none runs the program.
#
#   scripts/completion_shells_test.sh SOURCE_DIR PROGRAM_DIR
# Exits 77 (skipped) when zsh or fish is not installed.
set -euo pipefail
src=$1
bin=$2
for sh in zsh fish; do
  if ! command -v "$sh" >/dev/null 2>&1; then
    echo "SKIP: $sh is not installed (./test.sh installs it)"
    exit 77
  fi
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The installed layout, with stand-ins for the programs on PATH that say
# when they run (fish loads a completion only for a command it finds).
share=$tmp/share
mkdir -p "$share/zsh/vendor-completions" "$share/fish/vendor_completions.d" "$tmp/bin" \
  "$tmp/wd" "$tmp/cache/zuna" "$tmp/home"
cp "$src/completion/_zuna" "$share/zsh/vendor-completions/_zuna"
for p in zuna zuna-emu; do
  cp "$src/completion/zuna.fish" "$share/fish/vendor_completions.d/$p.fish"
  printf '#!/bin/sh\ntouch %q\n' "$tmp/program-ran" >"$tmp/bin/$p"
  chmod +x "$tmp/bin/$p"
done
export PATH=$tmp/bin:$PATH XDG_DATA_DIRS=$share:/usr/share XDG_CACHE_HOME=$tmp/cache
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_DATA_HOME=$tmp/home/.local/share
. "$src/completion/zuna.bash"

# complete SHELL LINE...: what SHELL offers at the end of each line, sorted,
# one a line, each line's list ended by "--".
complete_in() {
  local sh=$1 l
  shift
  case $sh in
    bash)
      for l in "$@"; do
        read -ra COMP_WORDS <<<"$l"
        [[ $l == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=()
        _zuna
        ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort -u
        echo --
      done
      ;;
    zsh)
      # zsh's own lists end with "--" already.
      zsh -f "$src/scripts/zsh_complete.zsh" "$share/zsh/vendor-completions" "$@" |
        awk '$0 == "--" { close("LC_ALL=C sort -u"); print; fflush(); next } { print | "LC_ALL=C sort -u" }'
      ;;
    fish)
      for l in "$@"; do
        fish -c 'complete -C $argv[1]' "$l" | cut -f1 | LC_ALL=C sort -u
        echo --
      done
      ;;
  esac
}

# The options a --help text names (the first word of its "  -x" and "  --name"
# lines), sorted.
help_options() {
  sed -nE 's/^  (-[^ ,]+)(, (--[^ ]+))?.*/\1 \3/p' | tr ' ' '\n' | grep -E '^-' | LC_ALL=C sort -u
}

commands=$("$bin/zuna" --help | tr '\n' ' ' | sed -E 's/.*without the screen \(([^;]*);.*/\1/' |
  tr -d ' ' | tr ',' '\n' | LC_ALL=C sort)
[ "$(echo "$commands" | wc -l)" -ge 10 ] || fail "zuna --help names only these commands: $commands"

for prog in zuna zuna-emu; do
  want_global=$("$bin/$prog" --help | help_options)
  lines=("$prog -" "$prog ")
  for c in $commands; do lines+=("$prog $c -"); done
  for sh in bash zsh fish; do
    got=$(complete_in "$sh" "${lines[@]}")
    # One list a line asked, in the order asked.
    mapfile -t lists < <(awk 'BEGIN { RS = "--\n" } { gsub(/\n/, " "); print }' <<<"$got")
    [ "${#lists[@]}" = "${#lines[@]}" ] || {
      fail "$sh: ${#lists[@]} lists for ${#lines[@]} lines: $got"
      continue
    }
    norm() { tr ' ' '\n' | grep -v '^$' | LC_ALL=C sort -u | tr '\n' ' '; }
    [ "$(norm <<<"${lists[0]}")" = "$(norm <<<"$want_global")" ] ||
      fail "$sh: '$prog -' offers [${lists[0]}], --help names [$(norm <<<"$want_global")]"
    offered=$(norm <<<"${lists[1]}")
    # bash offers the options beside the commands on an empty word.
    [ "$sh" = bash ] && offered=$(tr ' ' '\n' <<<"$offered" | grep -v '^-' | norm)
    [ "$offered" = "$(norm <<<"$commands")" ] ||
      fail "$sh: '$prog ' offers [$offered], --help names [$(norm <<<"$commands")]"
    i=2
    for c in $commands; do
      want=$({ "$bin/$prog" "$c" --help | help_options; echo --help; } | norm)
      [ "$(norm <<<"${lists[i]}")" = "$want" ] ||
        fail "$sh: '$prog $c -' offers [$(norm <<<"${lists[i]}")], $c --help names [$want]"
      i=$((i + 1))
    done
  done
done

# The player names, from the names files as the programs write them: the
# port 0x378 read last, another on 0x278 read before, and the image p.img.
names=(
  'intro.mp3'
  '$(touch '"$tmp"'/ran)x.mp3'
  '`touch '"$tmp"'/ran`y.mp3'
  '*'
  'in ;ls.mp3'
  '${HOME}.mp3'
  'ab:cd.mp3'
  'two  spaces.mp3'
)
names_file() {
  local f=$1 who=$2
  shift 2
  printf '%s\n' "zuna player names 1" "$who" "$@" >"$tmp/cache/zuna/$f"
}
names_file names-00000001 "LPT port 0x278" 'old0x278.mp3'
names_file names-00000002 "LPT port 0x378" "${names[@]}"
touch -d '1 hour ago' "$tmp/cache/zuna/names-00000001"
touch "$tmp/wd/p.img" "$tmp/wd/other.mp3"
names_file names-00000003 "$(realpath "$tmp/wd/p.img")" 'emu.mp3' 'ab:cd.mp3'
# A link and a half-written file are never read.
ln -s names-00000001 "$tmp/cache/zuna/names-00000004"
names_file names-00000005.new "LPT port 0x378" 'half.mp3'
cd "$tmp/wd"

all=$(printf '%s\n' "${names[@]}" | LC_ALL=C sort -u)
for sh in zsh fish; do
  got=$(complete_in "$sh" "zuna get " "zuna --base 0x278 rm " "zuna-emu --image p.img order " \
    "zuna-emu --image=$tmp/wd/../wd/p.img get e" "zuna --base 0x3bc rm " "zuna rm in" \
    "zuna put oth")
  want=$(printf '%s\n' "$all" -- old0x278.mp3 -- ab:cd.mp3 emu.mp3 -- emu.mp3 -- -- 'in ;ls.mp3' \
    intro.mp3 -- other.mp3 --)
  if [ "$got" != "$want" ]; then
    diff <(echo "$want") <(echo "$got") >&2 || true
    fail "$sh: the player names differ (< expected, > offered)"
  fi
done
[ ! -e "$tmp/ran" ] || fail "a player name was run as a command"
[ ! -e "$tmp/program-ran" ] || fail "a Tab ran the program"

[ "$failures" = 0 ] || exit 1
echo "completion in bash, zsh and fish: all cases passed"
