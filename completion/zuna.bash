# bash completion for zuna and zuna-emu: the programs' options, the commands
# and their options, player names for get, rm and order, and files for put
# and sync.
#
# The player's names come from the file the last command that read the
# player's directory left in $XDG_CACHE_HOME/zuna (else ~/.cache/zuna): a Tab
# never runs the program nor drives the port. Each file "names-*" holds the
# line "zuna player names 1", the player's identity (the image file's
# absolute path for zuna-emu, "LPT port 0x378" for zuna), then one name a line.

# _zuna_names PROG OPTION...: the names of the player PROG with those options
# would use, one a line; none when no command has read it yet.
_zuna_names() {
  local prog=$1 o id="" base="" image=""
  shift
  for o in "$@"; do
    case "$o" in
      --base=*) base=${o#--base=} ;;
      --image=*) image=${o#--image=} ;;
    esac
  done
  if [[ $prog == *zuna-emu ]]; then
    if [[ -z $image ]]; then
      if [[ ${XDG_DATA_HOME-} == /* ]]; then
        image=$XDG_DATA_HOME/zuna/player.img
      elif [[ ${HOME-} == /* ]]; then
        image=$HOME/.local/share/zuna/player.img
      else
        return
      fi
    fi
    [[ $image == "~/"* ]] && image=$HOME/${image#"~/"}
    id=$(realpath -e -- "$image" 2>/dev/null) || { [[ $image == /* ]] && id=$image || id=$PWD/$image; }
  elif [[ -n $base ]]; then
    # Only a plain hex number reaches the arithmetic.
    [[ $base =~ ^0[xX][0-9a-fA-F]{1,4}$ ]] || return
    printf -v id 'LPT port 0x%X' "$((base))"
  fi
  local dir f magic who best=""
  if [[ ${XDG_CACHE_HOME-} == /* ]]; then
    dir=$XDG_CACHE_HOME/zuna
  elif [[ ${HOME-} == /* ]]; then
    dir=$HOME/.cache/zuna
  else
    return
  fi
  for f in "$dir"/names-*; do
    [[ -f $f && ! -L $f && $f != *.new ]] || continue
    { IFS= read -r magic && IFS= read -r who; } < "$f" || continue
    [[ $magic == "zuna player names 1" ]] || continue
    if [[ -n $id ]]; then
      [[ $who == "$id" ]] && best=$f && break
    elif [[ $who == "LPT port "* ]] && { [[ -z $best ]] || [[ $f -nt $best ]]; }; then
      # zuna without --base: the port read last.
      best=$f
    fi
  done
  [[ -n $best ]] || return
  { IFS= read -r magic && IFS= read -r who && cat; } < "$best"
}

_zuna() {
  local cur prev prog="${COMP_WORDS[0]}"
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD-1]}"
  local global="--base --uhs --quiet -v --verbose --restore -h --help -V --version"
  local valued="--base"
  if [[ $prog == *zuna-emu ]]; then
    global="$global --image --timing --fault"
    valued="$valued --image --timing --fault"
  fi
  # The program's own options (they go to `ls -1`) and the command's place.
  local i cmd="" at=0 opts=()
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
    COMPREPLY=($(compgen -W "${global// /$'\n'}"$'\nls\nget\nput\nrm\norder\nformat\nsync\nfill\ncheck\nsalvage\ninfo\nconfig' -- "$cur"))
    return
  fi
  local copts
  case "$cmd" in
    ls) copts="-1 -l --json --help" ;;
    get) copts="-C --force --all --help" ;;
    put) copts="-r --recursive --replace -n --dry-run --json --verify --as-is --keep-tags --bitrate --level --no-convert --help" ;;
    rm) copts="--all --help" ;;
    order) copts="--help" ;;
    format) copts="--yes --help" ;;
    sync) copts="-n --dry-run --json -r --recursive --verify --as-is --keep-tags --bitrate --level --no-convert --help" ;;
    fill) copts="-n --dry-run --json --by --seed --replace --bitrate --min-bitrate --level --verify --as-is --keep-tags --no-convert --help" ;;
    check) copts="--json --help" ;;
    salvage) copts="--yes --help" ;;
    info) copts="--bitrate --no-convert --loudness --json --help" ;;
    config) copts="--bitrate --keep-tags --help" ;;
  esac
  if [[ $prev == --by ]]; then
    COMPREPLY=($(compgen -W $'album\nshuffle\nfresh' -- "$cur"))
    return
  fi
  if [[ $prev == --level ]]; then
    COMPREPLY=($(compgen -W $'off\ntrack\nalbum' -- "$cur"))
    return
  fi
  if [[ $prev == --min-bitrate ]]; then
    COMPREPLY=($(compgen -W $'32\n40\n48\n56\n64\n80\n96\n112\n128\n160\n192\n224\n256' -- "$cur"))
    return
  fi
  if [[ $prev == --bitrate ]]; then
    # info names a rate: without a player there is no room to fit.
    local rates=$'32\n40\n48\n56\n64\n80\n96\n112\n128\n160\n192\n224\n256'
    [[ $cmd == info ]] || rates=$'fit\n'"$rates"
    [[ $cmd == fill ]] && rates=$'each\n'"$rates"
    COMPREPLY=($(compgen -W "$rates" -- "$cur"))
    return
  fi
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
      done < <(_zuna_names "$prog" "${opts[@]}")
      ;;
    put | sync | fill) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
  esac
}
complete -o filenames -F _zuna zuna zuna-emu
