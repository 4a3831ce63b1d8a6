#!/usr/bin/env bash
# Zuna against the emulated player, in the current directory: installs the
# Debian packages the build needs when they are missing, builds the two
# programs (the tests and benchmarks build with ./test.sh), and starts
# zuna-emu with the arguments given (see zuna-emu --help).
#
#   ./run.sh [ZUNA-EMU OPTION]...
set -euo pipefail
repo=$(cd "$(dirname "$0")" && pwd)
. "$repo/scripts/packages.sh"

zuna_install "$0" build || exit 1
make -C "$repo" --no-print-directory programs
exec "$repo/build/app/zuna-emu" "$@"
