# bash completion for zuna and zuna-emu: the programs' options, the commands
# and their options, player names (from `ls -1` on the same player) for get,
# rm and order, and files for put and sync.

_zuna() {
  local cur prev prog="${COMP_WORDS[0]}"
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD-1]}"
  local global="--base --uhs --quiet --restore --help --version"
  local valued="--base"
  if [[ $prog == *zuna-emu ]]; then
    global="$global --image --timing --fault"
    valued="$valued --image --timing --fault"
  fi
  # The program's own options (they go to `ls -1`) and the command's place.
  local i cmd="" at=0 opts=()
  # The emulated player lists its names at once: no real timing for a Tab.
  local quick=()
  [[ $prog == *zuna-emu ]] && quick=(--timing=instant)
  for ((i = 1; i < COMP_CWORD; i++)); do
    local w="${COMP_WORDS[i]}"
    if [[ -z $cmd ]]; then
      if [[ " $valued " == *" $w "* ]]; then
        # bash makes words of their own of the "=" in "--image=FILE" and of
        # the ":" in "cut:3": the value is glued together again.
        local v="${COMP_WORDS[++i]-}"
        [[ $v == = ]] && v="${COMP_WORDS[++i]-}"
        while [[ ${COMP_WORDS[i+1]-} == : ]]; do
          v+=":${COMP_WORDS[i+2]-}"
          ((i += 2))
        done
        opts+=("$w=$v")
      elif [[ $w == -* ]]; then
        opts+=("$w")
      else
        cmd="$w"
        at=$i
      fi
    fi
  done
  local IFS=$'\n'
  if [[ -z $cmd ]]; then
    [[ $prev == = ]] && prev="${COMP_WORDS[COMP_CWORD-2]}"
    case "$prev" in
      --base) COMPREPLY=($(compgen -W $'0x378\n0x3BC\n0x278' -- "$cur")); return ;;
      --timing) COMPREPLY=($(compgen -W $'instant\nreal' -- "$cur")); return ;;
      --image) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
      --fault) COMPREPLY=($(compgen -W $'unplugged\nnever-ready\nflaky:\ndie-after:\ncorrupt-dir\ncut:\nnoise:\nweak:' -- "$cur")); return ;;
    esac
    COMPREPLY=($(compgen -W "${global// /$'\n'}"$'\nls\nget\nput\nrm\norder\nformat\nsync\ncheck\nsalvage\ninfo' -- "$cur"))
    return
  fi
  local copts
  case "$cmd" in
    ls) copts="-1 -l --help" ;;
    get) copts="-C --force --all --help" ;;
    put) copts="--replace --verify --help" ;;
    rm) copts="--all --help" ;;
    order) copts="--help" ;;
    format) copts="--yes --help" ;;
    sync) copts="--dry-run --verify --help" ;;
    check) copts="--help" ;;
    salvage) copts="--yes --help" ;;
    info) copts="--help" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "${copts// /$'\n'}" -- "$cur"))
    return
  fi
  case "$cmd" in
    get | rm | order)
      if [[ $cmd == get && $prev == -C ]]; then
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return
      fi
      # The names are the player's data: compared as text, never handed to
      # compgen -W (which expands its words) nor left to word splitting.
      # The word as typed loses its quoting first ("Intro\ o", "'Intro o"):
      # a player name holds no backslash.
      # bash also breaks the word at ':', which a name may hold: the word is
      # glued back from its pieces, and the replies keep what follows its
      # last ':', the part the line has left to complete.
      local k=$COMP_CWORD whole="$cur"
      while ((k > at + 1)) && [[ $whole == :* || ${COMP_WORDS[k-1]} == : ]]; do
        whole="${COMP_WORDS[k-1]}$whole"
        ((k--))
      done
      local n typed="${whole//\\/}"
      typed="${typed#[\"\']}"
      COMPREPLY=()
      while IFS= read -r n; do
        if [[ $n == "$typed"* ]]; then COMPREPLY+=("${n#"${typed%"${typed##*:}"}"}"); fi
      done < <("$prog" "${opts[@]}" "${quick[@]}" --quiet ls -1 2>/dev/null)
      ;;
    put | sync) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
  esac
}
complete -o filenames -F _zuna zuna zuna-emu
