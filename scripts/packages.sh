# The Debian packages Zuna's set-up needs, and the one place that installs
# them. Sourced by run.sh, test.sh (and so .ci/run); the README's apt-get line
# is checked against this table by a test.
#
# One row per package: its name, the group that needs it, and how to tell it is
# already there (a command on PATH, or a file matching a pattern).
#   build  compiling and linking the programs (run.sh, test.sh)
#   package  the Debian package built and checked (make package, test.sh)
#   test   the test suite: benchmarks built, journeys in tmux, the Debian
#          package unpacked and its pages read (test.sh)
#   fuzz   the bounded fuzz run with libFuzzer (test.sh --fuzz, CI)
ZUNA_PACKAGES='
g++               build  cmd   g++
make              build  cmd   make
cmake             build  cmd   cmake
ninja-build       build  cmd   ninja
libgtest-dev      build  file  /usr/include/gtest/gtest.h
libgmock-dev      build  file  /usr/include/gmock/gmock.h
libncurses-dev    build  file  /usr/include/ncursesw/curses.h
pkg-config        build  cmd   pkg-config
libmpg123-dev     build  file  /usr/include/*/mpg123.h
libtag1-dev       build  file  /usr/include/taglib/tag.h
libsndfile1-dev   build  file  /usr/include/sndfile.h
libmp3lame-dev    build  file  /usr/include/lame/lame.h
libsoxr-dev       build  file  /usr/include/soxr.h
libebur128-dev    build  file  /usr/include/ebur128.h
dpkg-dev          package cmd  dpkg-shlibdeps
file              package cmd  file
lintian           package cmd  lintian
libbenchmark-dev  test   file  /usr/include/benchmark/benchmark.h
tmux              test   cmd   tmux
clang-format      test   cmd   clang-format
man-db            test   cmd   man
ffmpeg            test   cmd   ffmpeg
flac              test   cmd   flac
lame              test   cmd   lame
mandoc            test   cmd   mandoc
zsh               test   cmd   zsh
fish              test   cmd   fish
nnn               test   cmd   nnn
mc                test   cmd   mc
rsync             test   cmd   rsync
mediainfo         test   cmd   mediainfo
clang             fuzz   cmd   clang++
libclang-rt-dev   fuzz   file  /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a
'

# zuna_packages GROUP...: every package of those groups, in table order.
zuna_packages() {
  local name group kind what g
  while read -r name group kind what; do
    [ -n "$name" ] || continue
    for g in "$@"; do
      [ "$g" = "$group" ] && printf '%s\n' "$name"
    done
  done <<<"$ZUNA_PACKAGES"
}

# zuna_missing GROUP...: the packages of those groups that are not there yet.
zuna_missing() {
  local name group kind what g found f
  while read -r name group kind what; do
    [ -n "$name" ] || continue
    for g in "$@"; do
      [ "$g" = "$group" ] || continue
      found=0
      if [ "$kind" = cmd ]; then
        command -v "$what" >/dev/null 2>&1 && found=1
      else
        # An unquoted pattern: any file it matches will do.
        for f in $what; do [ -e "$f" ] && found=1 && break; done
      fi
      [ "$found" = 1 ] || printf '%s\n' "$name"
    done
  done <<<"$ZUNA_PACKAGES"
}

# zuna_install PROGRAM GROUP...: installs the missing packages of those groups
# with apt-get, as root or through sudo when it is allowed without a password.
# Otherwise prints the apt-get line that is needed and returns 1, changing
# nothing.
zuna_install() {
  local prog=$1
  shift
  local missing
  missing=$(zuna_missing "$@" | tr '\n' ' ')
  missing=${missing% }
  [ -n "$missing" ] || return 0

  local as=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n -l apt-get >/dev/null 2>&1; then
      as=(sudo -n)
    else
      echo "$prog: these Debian packages are missing: $missing" >&2
      echo "Install them as root, then run $prog again:" >&2
      echo "" >&2
      echo "    apt-get install $missing" >&2
      return 1
    fi
  fi
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "$prog: missing, and no apt-get to install them: $missing" >&2
    return 1
  fi

  echo "$prog: installing the missing Debian packages: $missing"
  local -x DEBIAN_FRONTEND=noninteractive
  # apt-get's and dpkg's own lines only when something goes wrong.
  local log
  log=$(mktemp)
  # shellcheck disable=SC2086 # one word per package
  if ! { "${as[@]}" apt-get update -qq &&
    "${as[@]}" apt-get install -y -qq --no-install-recommends $missing; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "$prog: apt-get could not install: $missing" >&2
    return 1
  fi
  rm -f "$log"
  local asked=$missing
  missing=$(zuna_missing "$@" | tr '\n' ' ')
  if [ -n "$missing" ]; then
    echo "$prog: still missing after apt-get: $missing" >&2
    return 1
  fi
  echo "$prog: installed: $asked"
}
