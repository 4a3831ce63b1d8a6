#!/usr/bin/env bash
# The set-up's installer against stand-ins for id, sudo and apt-get (nothing
# is installed for real), make package on a machine that has only what
# ./run.sh installed, and the README's apt-get line against the table.
#
#   scripts/setup_test.sh SOURCE_DIR
set -euo pipefail
src=$1
. "$src/scripts/packages.sh"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The README's line names every package of the table, each once.
readme_line=$(grep -E '^ +apt-get install ' "$src/README.md" | head -n 1 | sed -E 's/^ +apt-get install +//')
want=$(zuna_packages build package test fuzz | LC_ALL=C sort)
have=$(tr ' ' '\n' <<<"$readme_line" | sed '/^$/d' | LC_ALL=C sort)
if [ "$want" != "$have" ]; then
  diff <(echo "$want") <(echo "$have") >&2 || true
  fail "README's apt-get line and scripts/packages.sh differ (< table, > README)"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A table of one package that is there and two that are not; apt-get "installs"
# a package by putting its command on PATH and logs how it was called.
table='
present-pkg   build  cmd   sh
present-too   extra  cmd   sh
missing-one   build  cmd   zuna-setup-test-one
missing-two   test   file  '"$tmp"'/none/*.h
fuzz-only     fuzz   cmd   zuna-setup-test-fuzz
'

# run CASE UID SUDO APT GROUPS...: zuna_install with stand-ins; SUDO is
# "allowed" or "refused", APT "works" or "idle" (installs nothing). Leaves
# status, output and the calls in $tmp/CASE.*.
run() {
  local name=$1 uid=$2 sudo=$3 apt=$4
  shift 4
  local bin=$tmp/$name.bin
  mkdir -p "$bin"
  printf '#!/bin/sh\necho %s\n' "$uid" >"$bin/id"
  if [ "$sudo" = allowed ]; then
    printf '#!/bin/sh\necho "sudo $*" >>%s\n[ "$1" = -n ] || exit 1\nshift\n[ "$1" = -l ] && exit 0\nexec "$@"\n' \
      "$tmp/$name.calls" >"$bin/sudo"
  else
    printf '#!/bin/sh\necho "sudo $*" >>%s\nexit 1\n' "$tmp/$name.calls" >"$bin/sudo"
  fi
  printf '#!/bin/sh\necho "apt-get $*" >>%s\n[ %s = works ] || exit 0\nfor a; do case $a in missing-one) printf "#!/bin/sh\\n" >%s/zuna-setup-test-one; chmod +x %s/zuna-setup-test-one;; missing-two) mkdir -p %s/none; : >%s/none/x.h;; esac; done\n' \
    "$tmp/$name.calls" "$apt" "$bin" "$bin" "$tmp" "$tmp" >"$bin/apt-get"
  chmod +x "$bin"/*
  rm -rf "$tmp/none"
  : >"$tmp/$name.calls"
  local status=0
  PATH="$bin:$PATH" ZUNA_PACKAGES=$table zuna_install ./test.sh "$@" >"$tmp/$name.out" 2>&1 || status=$?
  echo "$status" >"$tmp/$name.status"
}

expect() {
  local name=$1 status=$2
  [ "$(cat "$tmp/$name.status")" = "$status" ] || fail "$name: status $(cat "$tmp/$name.status"), expected $status: $(cat "$tmp/$name.out")"
}

# A user without sudo gets the one line to type, and nothing runs.
run user 1000 refused works build test
expect user 1
grep -qx '    apt-get install missing-one missing-two' "$tmp/user.out" || fail "user: no apt-get line: $(cat "$tmp/user.out")"
grep -q '^apt-get' "$tmp/user.calls" && fail "user: apt-get was run: $(cat "$tmp/user.calls")"
grep -q 'present-pkg\|fuzz-only' "$tmp/user.out" && fail "user: names a package that is there or not asked for"

# Root installs what is missing, after saying so.
run root 0 refused works build test
expect root 0
grep -q 'installing the missing Debian packages: missing-one missing-two' "$tmp/root.out" || fail "root: does not say what it installs: $(cat "$tmp/root.out")"
[ "$(head -n 1 "$tmp/root.calls")" = "apt-get update -qq" ] || fail "root: no apt-get update first: $(cat "$tmp/root.calls")"
grep -qx 'apt-get install -y -qq --no-install-recommends missing-one missing-two' "$tmp/root.calls" || fail "root: wrong install: $(cat "$tmp/root.calls")"
grep -q '^sudo' "$tmp/root.calls" && fail "root: went through sudo"

# A user whom sudo lets run apt-get without a password goes through sudo.
run sudoer 1000 allowed works build
expect sudoer 0
grep -qx 'sudo -n apt-get install -y -qq --no-install-recommends missing-one' "$tmp/sudoer.calls" || fail "sudoer: not installed through sudo: $(cat "$tmp/sudoer.calls")"

# Nothing missing: nothing runs, nothing is said.
run nothing 1000 refused works extra
expect nothing 0
[ ! -s "$tmp/nothing.out" ] && [ ! -s "$tmp/nothing.calls" ] ||
  fail "nothing missing: '$(cat "$tmp/nothing.out" "$tmp/nothing.calls")'"

# An apt-get that installs nothing is caught, not taken for success.
run idle 0 refused idle build
expect idle 1
grep -q 'still missing after apt-get: missing-one' "$tmp/idle.out" || fail "idle apt-get: $(cat "$tmp/idle.out")"

# make package right after ./run.sh on a fresh Debian: the build's packages
# are there, the package step's tools (dpkg-shlibdeps, file, lintian) are
# not. It installs them before cmake builds the package target. The PATH
# holds only what make and the scripts use; cmake and apt-get are stand-ins
# that log their calls, and apt-get "installs" a tool by putting it there.
bin=$tmp/fresh.bin
mkdir -p "$bin"
for c in bash sh make cat tr grep sed dirname mkdir mktemp chmod rm touch nproc env g++ ninja pkg-config; do
  real=$(command -v "$c") || continue
  ln -s "$real" "$bin/$c"
done
printf '#!/bin/sh\necho 0\n' >"$bin/id"
printf '#!/bin/sh\necho "cmake $*" >>%s\n' "$tmp/fresh.calls" >"$bin/cmake"
printf '#!/bin/sh\necho "apt-get $*" >>%s\nfor a; do case $a in dpkg-dev) t=dpkg-shlibdeps;; file|lintian) t=$a;; *) continue;; esac; printf "#!/bin/sh\\n" >%s/$t; chmod +x %s/$t; done\n' \
  "$tmp/fresh.calls" "$bin" "$bin" >"$bin/apt-get"
chmod +x "$bin/id" "$bin/cmake" "$bin/apt-get"
: >"$tmp/fresh.calls"
status=0
PATH=$bin make -C "$src" --no-print-directory package BUILD="$tmp/build" >"$tmp/fresh.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "make package after run.sh: status $status: $(cat "$tmp/fresh.out")"
grep -q 'installing the missing Debian packages: dpkg-dev file lintian' "$tmp/fresh.out" ||
  fail "make package does not say what it installs: $(cat "$tmp/fresh.out")"
install_at=$(grep -n '^apt-get install .*dpkg-dev file lintian$' "$tmp/fresh.calls" | cut -d: -f1)
package_at=$(grep -n -- "^cmake --build $tmp/build --target package$" "$tmp/fresh.calls" | cut -d: -f1)
[ -n "$install_at" ] && [ -n "$package_at" ] && [ "$install_at" -lt "$package_at" ] ||
  fail "make package: not the tools first, then the package target: $(cat "$tmp/fresh.calls")"

[ "$failures" = 0 ] || exit 1
echo "OK"
