#!/usr/bin/env bash
# Writes bash and zsh completion for zelk from its own help: subcommands,
# and each one's options; after an option that takes a value, and for the
# positional arguments, file names.
#
# Usage: make_completions.sh BASH_OUTPUT ZSH_OUTPUT COMMAND...
#   COMMAND runs zelk (an emulator first, for a cross build).
set -euo pipefail
bash_output=$1
zsh_output=$2
shift 2
ZELK=("$@")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/help_sections.sh"

subcommands=$(zelk_subcommands)
names=$(cut -d' ' -f1 <<<"$subcommands" | tr '\n' ' ' | sed 's/ $//')

# Names of the options of `zelk "$@"`, with a value or without (flag|value).
option_names() {
  local kind=$1
  shift
  zelk_options "$@" | awk -v kind="$kind" '$2 == kind {gsub(",", " ", $1); printf "%s ", $1}' |
    sed 's/ $//'
}

{
  echo "# bash completion for zelk, generated from zelk's help when zelk was built."
  echo "_zelk() {"
  echo '  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}'
  echo "  local commands=\"$names\""
  echo '  local command="" i'
  echo '  for ((i = 1; i < COMP_CWORD; i++)); do'
  echo '    if [[ " $commands " == *" ${COMP_WORDS[i]} "* ]]; then'
  echo '      command=${COMP_WORDS[i]}'
  echo '      break'
  echo '    fi'
  echo '  done'
  echo '  local flags values'
  echo '  case $command in'
  echo "    \"\") flags=\"$(option_names flag)\" values=\"$(option_names value)\" ;;"
  for name in $names; do
    echo "    $name) flags=\"$(option_names flag "$name")\" values=\"$(option_names value "$name")\" ;;"
  done
  echo '  esac'
  echo '  if [[ " $values " == *" $prev "* ]]; then'
  echo '    COMPREPLY=($(compgen -f -- "$cur"))'
  echo '  elif [[ $cur == -* ]]; then'
  echo '    COMPREPLY=($(compgen -W "$flags $values" -- "$cur"))'
  echo '  elif [[ -z $command ]]; then'
  echo '    COMPREPLY=($(compgen -W "$commands" -- "$cur"))'
  echo '  else'
  echo '    COMPREPLY=($(compgen -f -- "$cur"))'
  echo '  fi'
  echo '}'
  echo 'complete -o filenames -F _zelk zelk'
} >"$bash_output"

# zsh: one _arguments word per option; a description keeps no character
# that _arguments itself reads (quotes, colons, brackets).
zsh_option_words() {
  local word
  for word in $(option_names flag "$@"); do printf " '%s'" "$word"; done
  for word in $(option_names value "$@"); do printf " '%s:value:_files'" "$word"; done
}
{
  echo '#compdef zelk'
  echo "# zsh completion for zelk, generated from zelk's help when zelk was built."
  echo '_zelk() {'
  echo '  local -a commands'
  echo '  commands=('
  while read -r name description; do
    description=$(tr -d "'\"[]:\\\\" <<<"$description")
    echo "    '$name:$description'"
  done <<<"$subcommands"
  echo '  )'
  echo '  if (( CURRENT == 2 )); then'
  echo "    _arguments$(zsh_option_words) '1:command:{_describe command commands}'"
  echo '    return'
  echo '  fi'
  echo '  local command=$words[2]'
  echo '  shift words'
  echo '  (( CURRENT-- ))'
  echo '  case $command in'
  for name in $names; do
    echo "    $name) _arguments$(zsh_option_words "$name") '*:file:_files' ;;"
  done
  echo '  esac'
  echo '}'
  echo '_zelk "$@"'
} >"$zsh_output"
