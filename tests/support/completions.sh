# shellcheck shell=bash
# Asks bash's programmable completion for the completions of a command line,
# as a shell does on Tab: source this file and the completion script, then
#   completions 'kovmdb compact '
# prints the candidates for the last word (empty after a final space), sorted,
# one per line. Words are split at blanks: no quoting.
completions() {
  local line=$1 spec function
  local -a words
  read -r -a words <<<"$line"
  [[ $line == *' ' ]] && words+=("")
  spec=$(complete -p "${words[0]}" 2>/dev/null) || return 1
  [[ $spec =~ -F\ ([^ ]+) ]] || return 1
  function=${BASH_REMATCH[1]}
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  "$function" "${words[0]}" "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]}"
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
  return 0
}
