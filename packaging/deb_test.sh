#!/usr/bin/env bash
# The Debian package as an owner gets it: built with the package target,
# unpacked with dpkg-deb into a temporary root, its programs run and its
# manual pages read from there.
#
#   packaging/deb_test.sh BUILD_DIR VERSION SOURCE_DIR
# Exits 77 (skipped) only when a tool the package needs is not installed.
set -euo pipefail
build=$1
version=$2
src=$3

for tool in dpkg-deb dpkg-shlibdeps file man gzip lintian readelf; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (./test.sh installs it)"
    exit 77
  fi
done

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

arch=$(dpkg --print-architecture)
deb=$build/zuna_${version}_${arch}.deb
rm -f "$deb"
cmake --build "$build" --target package >"$tmp/cpack.log" 2>&1 || {
  cat "$tmp/cpack.log" >&2
  fail "the package target failed"
}
[ -f "$deb" ] || fail "no $deb after building the package target"

# The fields an installer reads.
[ "$(dpkg-deb -f "$deb" Package)" = zuna ] || fail "package name is not zuna"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "package architecture is not $arch"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ "$depends" == *libncursesw* ]] || fail "Depends lacks the ncursesw run-time library"
[[ "$depends" == *libc6* ]] || fail "Depends lacks libc6"
# The audio libraries the conversion and the probe use, and ffmpeg suggested.
for lib in libmp3lame libsndfile libmpg123 libtag libsoxr libebur128; do
  [[ "$depends" == *$lib* ]] || fail "Depends lacks $lib"
done
[ "$(dpkg-deb -f "$deb" Suggests)" = ffmpeg ] || fail "Suggests is not ffmpeg"
if grep -Eiq 'gtest|gmock|benchmark|asan|ubsan|-dev' <<<"$depends"; then
  fail "Depends names a build-only package"
fi

# Exactly the files an owner needs, nothing of the build.
root=$tmp/root
dpkg-deb -x "$deb" "$root"
expected=(
  usr/bin/zuna
  usr/bin/zuna-emu
  usr/lib/zuna/modules/zuna-audio.so
  usr/share/doc/zuna/README
  usr/share/doc/zuna/changelog.gz
  usr/share/doc/zuna/copyright
  usr/share/fish/vendor_completions.d/zuna-emu.fish
  usr/share/fish/vendor_completions.d/zuna.fish
  usr/share/man/man1/zuna-emu.1.gz
  usr/share/man/man1/zuna.1.gz
  usr/share/zsh/vendor-completions/_zuna
)
for f in "$src"/completion/*.bash; do
  [ -f "$f" ] || continue
  name=$(basename "$f")
  expected+=("usr/share/bash-completion/completions/${name%.bash}")
done
want=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
have=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
if [ "$want" != "$have" ]; then
  diff <(echo "$want") <(echo "$have") >&2 || true
  fail "the package's files differ from the expected ones (< expected, > in the package)"
fi
for p in zuna zuna-emu; do
  [ -x "$root/usr/bin/$p" ] || fail "usr/bin/$p is not executable"
  file "$root/usr/bin/$p" | grep -q 'stripped' || fail "usr/bin/$p: not an ELF program"
  file "$root/usr/bin/$p" | grep -q 'not stripped' && fail "usr/bin/$p keeps its debugging symbols"
done

# Lintian finds nothing to object to (no error, no warning; its notes on the
# hardening flags count as faults here too).
# lintian leaves a file of its own in TMPDIR: in ours, removed with it.
TMPDIR=$tmp lintian -I --fail-on error,warning "$deb" >"$tmp/lintian.txt" 2>"$tmp/lintian.err" || {
  cat "$tmp/lintian.txt" "$tmp/lintian.err" >&2
  fail "lintian rejects the package"
}
cat "$tmp/lintian.txt"
if grep -Eq '^[EW]: |hardening-' "$tmp/lintian.txt"; then
  fail "lintian: errors, warnings or missing hardening"
fi
# The maintainer has an address, and the changelog names this version.
dpkg-deb -f "$deb" Maintainer | grep -Eqx '[^<>]+ <[^<>@ ]+@[^<>@ ]+>' || fail "Maintainer has no address"
first=$(zcat "$root/usr/share/doc/zuna/changelog.gz")
[[ "${first%%$'\n'*}" == "zuna ($version) "* ]] ||
  fail "the changelog's first entry is not version $version"
grep -q '^License: Expat' "$root/usr/share/doc/zuna/copyright" || fail "copyright names no Expat (MIT) licence"

# The programs are hardened: fortified calls, stack protector, relro bound
# at start, position-independent.
for p in zuna zuna-emu; do
  bin=$root/usr/bin/$p
  # Read whole before grep looks (grep -q on a pipe would cut readelf short).
  head=$(readelf -hW "$bin")
  segs=$(readelf -lW "$bin")
  dyn=$(readelf -dW "$bin")
  syms=$(readelf -W --dyn-syms "$bin")
  grep -q 'Type: *DYN' <<<"$head" || fail "$p is not position-independent"
  grep -q GNU_RELRO <<<"$segs" || fail "$p has no relro segment"
  grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$dyn" || fail "$p does not bind at start (bindnow)"
  grep -q '__stack_chk_fail' <<<"$syms" || fail "$p has no stack protector"
  grep -Eq '__[a-z_]+_chk@' <<<"$syms" || fail "$p has no fortified calls"
done

# The unpacked programs start with the system's libraries.
for p in zuna zuna-emu; do
  out=$("$root/usr/bin/$p" --version) || fail "$p --version failed"
  [ "$out" = "$p $version" ] || fail "$p --version printed '$out', not '$p $version'"
done

# The programs link none of the audio libraries (the start does not load
# them); the audio module, found from the program's folder, does.
for p in zuna zuna-emu; do
  needed=$(readelf -dW "$root/usr/bin/$p")
  if grep -Eq 'lib(tag|mpg123|sndfile|mp3lame|soxr|ebur128)' <<<"$needed"; then
    fail "$p links an audio library itself"
  fi
done
printf 'RIFF\x64\x06\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00' >"$tmp/tone.wav"
printf '\x80\x3e\x00\x00\x02\x00\x10\x00data\x40\x06\x00\x00' >>"$tmp/tone.wav"
head -c 1600 /dev/zero >>"$tmp/tone.wav"
info=$("$root/usr/bin/zuna" info "$tmp/tone.wav" 2>&1) || true
grep -q 'format:  WAV, 8000 Hz, mono' <<<"$info" || fail "zuna info does not reach the audio module: $info"

# The pages read with man, free of formatter warnings.
for p in zuna zuna-emu; do
  page=$root/usr/share/man/man1/$p.1.gz
  MANWIDTH=80 man --warnings -l "$page" >"$tmp/$p.txt" 2>"$tmp/$p.err" || fail "man -l $p.1.gz failed"
  if [ -s "$tmp/$p.err" ]; then
    cat "$tmp/$p.err" >&2
    fail "man -l $p.1.gz: formatter warnings"
  fi
  grep -q "^NAME" "$tmp/$p.txt" || fail "$p.1.gz: no NAME section"
  grep -q "^ *$p - " "$tmp/$p.txt" || fail "$p.1.gz: NAME does not name $p"
done

# The completions parse in their shells.
for f in "$root"/usr/share/bash-completion/completions/*; do
  [ -f "$f" ] || continue
  bash -n "$f" || fail "$(basename "$f"): bash cannot parse it"
done
if command -v zsh >/dev/null 2>&1; then
  zsh -n "$root/usr/share/zsh/vendor-completions/_zuna" || fail "_zuna: zsh cannot parse it"
fi
if command -v fish >/dev/null 2>&1; then
  for f in "$root"/usr/share/fish/vendor_completions.d/*.fish; do
    fish -n "$f" || fail "$(basename "$f"): fish cannot parse it"
  done
fi

echo "OK: $(basename "$deb"), $(echo "$have" | wc -l) files"
