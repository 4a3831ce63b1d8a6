# Shared by the benchmarks that run zuna-emu in tmux: the program of the build
# directory given first (default build), a scratch directory, and `sock`, the
# private tmux server in use; the server and the directory go at exit.
build=${1:-build}
emu="$(cd "$build" && pwd)/app/zuna-emu"
work=$(mktemp -d)
sock=""
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
