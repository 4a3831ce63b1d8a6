# Completes lines in a real interactive zsh, as a Tab at their end would, and
# prints what the completion offers: one match a line, then "--" after each
# line's matches. The zsh runs in a pseudo-terminal (zsh/zpty) with compinit
# on the completion directory DIR; every match added goes through a compadd
# that writes it out, whatever the list would show.
#
#   zsh -f scripts/zsh_complete.zsh DIR LINE...
zmodload zsh/zpty || exit 1
dir=$1
shift
zpty zc zsh -f -i
zpty -w zc "PS1='' PS2='' RPS1=''; unsetopt zle_bracketed_paste; fpath=(${(q)dir} \$fpath)"
zpty -w zc "autoload -Uz compinit && compinit -u -D"
# Matches added with -O, -A or -D only fill arrays: those are not offered yet.
zpty -w zc 'compadd() { if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi; local -a hits; builtin compadd -A hits "$@"; (( $#hits )) && print -rl -- "<m>"${(Q)^hits}"</m>"; builtin compadd "$@"; }'
zpty -w zc "bindkey '^I' complete-word; zstyle ':completion:*' insert-tab false"
# A marker printed by the shell (not its echo: the quotes split the word
# there) says that what came before it has been read.
zpty -w zc 'print -r -- RE""ADY'
zpty -r zc out '*READY*' || exit 1
for l in "$@"; do
  zpty -w -n zc "$l"$'\t'
  # Ctrl-U drops whatever the Tab put on the line, then the marker.
  zpty -w -n zc $'\C-u'
  zpty -w zc 'print -r -- DO""NE'
  zpty -r zc out '*DONE*' || exit 1
  print -r -- "$out" | tr -d '\r' | grep -ao '<m>.*</m>' | sed 's|^<m>||; s|</m>$||'
  print -r -- --
done
zpty -d zc
