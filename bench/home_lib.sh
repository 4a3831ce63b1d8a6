# Shared by the benchmarks that run zuna-emu on a library of their own: a
# scratch directory `work` (gone at exit) holding a private home, so that the
# user's image, settings, caches and state are never read or written.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C
export HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.data"
export XDG_STATE_HOME="$work/home/.state" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
