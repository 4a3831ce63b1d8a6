#!/usr/bin/env bash
# Every test: installs the Debian packages the build and the tests need when
# they are missing, then runs the suite on the normal build and again under
# AddressSanitizer and UBSan (make test). With --fuzz SECONDS it then runs
# every fuzz target for SECONDS each, as CI does.
#
#   ./test.sh [--fuzz SECONDS]
set -euo pipefail
repo=$(cd "$(dirname "$0")" && pwd)
. "$repo/scripts/packages.sh"

fuzz=
case "${1-}" in
  "") ;;
  --fuzz)
    fuzz=${2-}
    if ! [[ "$fuzz" =~ ^[1-9][0-9]*$ ]] || [ $# -ne 2 ]; then
      echo "usage: $0 [--fuzz SECONDS]" >&2
      exit 2
    fi
    ;;
  *)
    echo "usage: $0 [--fuzz SECONDS]" >&2
    exit 2
    ;;
esac

if [ -n "$fuzz" ]; then
  zuna_install "$0" build package test fuzz || exit 1
else
  zuna_install "$0" build package test || exit 1
fi
make -C "$repo" --no-print-directory test

if [ -n "$fuzz" ]; then
  # A bounded run of each fuzz target on its seeds in fuzz/corpus.
  JOBS=${JOBS:-$(nproc)} bash "$repo/fuzz/run.sh" "$repo/build-fuzz" "$fuzz"
fi
