# Shared by the benchmarks that run zuna-emu in tmux: the program of the build
# directory given first (default build), a scratch directory, and `sock`, the
# private tmux server in use; the server and the directory go at exit.
build=${1:-build}
emu="$(cd "$build" && pwd)/app/zuna-emu"
work=$(mktemp -d)
sock=""
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

# wait_gone PID: waits up to 10 s for the process PID (if any) to end: the
# last zuna-emu holds its image until it is gone, and the next start needs it.
wait_gone() {
  local i
  for i in $(seq 1 1000); do
    [ -n "${1:-}" ] && [ -d "/proc/$1" ] || return 0
    sleep 0.01
  done
}
