# bash completion for zuna-emu: the one in the zuna file, found beside this one.
for _zuna_file in "${BASH_SOURCE[0]%/*}/zuna" "${BASH_SOURCE[0]%/*}/zuna.bash"; do
  if [[ -f $_zuna_file ]]; then
    . "$_zuna_file"
    break
  fi
done
unset _zuna_file
