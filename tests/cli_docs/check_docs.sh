#!/usr/bin/env bash
# Checks zelk(1) and the shell completions that the build generated from
# zelk's help against zelk itself: the page renders without warnings and
# holds a section per subcommand naming each of its options; bash completes
# subcommands, options and file names as a user types them; the zsh file
# parses and offers each subcommand's options.
#
# Usage: check_docs.sh DOCS_DIR ZELK
set -euo pipefail
docs=$1
zelk=$2
source_dir=$(cd "$(dirname "$0")/../../host/cli/docs" && pwd)
ZELK=("$zelk")
. "$source_dir/help_sections.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

subcommands=$(zelk_subcommands | cut -d' ' -f1)
[ -n "$subcommands" ] || fail "no subcommands in zelk --help"

# ---- The man page.
if [ -f "$docs/man/zelk.1.gz" ]; then
  warnings=$(MANWIDTH=100 man --warnings -l "$docs/man/zelk.1.gz" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "zelk.1 renders with warnings: $warnings"
  page=$(MANWIDTH=100 man -l "$docs/man/zelk.1.gz" 2>/dev/null)
  grep -q "^zelk 0\|zelk [0-9]*\.[0-9]*\.[0-9]*" <<<"$page" || fail "the page names no version"
  for name in $subcommands; do
    section=$(awk -v title="COMMAND: ${name^^}" '$0 == title {on = 1; next} on && /^[A-Z]/ {exit}
      on {print}' <<<"$page")
    [ -n "$section" ] || fail "zelk.1 has no section for $name"
    for option in $(zelk_options "$name" | cut -d' ' -f1 | tr ',' ' '); do
      grep -qF -- "$option" <<<"$section" || fail "zelk.1's $name section does not name $option"
    done
  done
else
  echo "no man page (help2man missing when built): not checked"
fi

# ---- bash: what completing the last word offers.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/run-0.jsonl" "$scratch/run-1.jsonl"
complete_words() { # the words of a command line, the last one being typed
  (cd "$scratch" && bash -c '
    . "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _zelk; printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$docs/bash-completion/zelk" "$@")
}

# typed | offered, one per line joined by spaces
cases="
zelk so|solve
zelk bench-|bench-merge
zelk solve --js|--json
zelk solve --hyperparameters-f|--hyperparameters-file
zelk bench --track x --se|--seeds
zelk bench-merge --a|--allow-partial
zelk --ver|--version
zelk bench-merge run-|run-0.jsonl run-1.jsonl
zelk bench --plugin run-1|run-1.jsonl
zelk solve --frob|
"
while IFS='|' read -r typed offered; do
  [ -n "$typed" ] || continue
  # shellcheck disable=SC2086 # the words of the command line
  got=$(complete_words $typed | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$offered" ] || fail "completing '$typed' offers [$got], expected [$offered]"
done <<<"$cases"

# Every option of every subcommand is offered after its subcommand.
for name in $subcommands; do
  offered=$(complete_words zelk "$name" -)
  for option in $(zelk_options "$name" | cut -d' ' -f1 | tr ',' ' '); do
    grep -qxF -- "$option" <<<"$offered" || fail "bash does not complete $option of $name"
  done
done

# ---- zsh.
if command -v zsh >/dev/null; then
  zsh -n "$docs/zsh/_zelk" || fail "_zelk does not parse"
  for name in $subcommands; do
    line=$(grep "^    $name)" "$docs/zsh/_zelk") || fail "_zelk has no case for $name"
    for option in $(zelk_options "$name" | cut -d' ' -f1 | tr ',' ' '); do
      grep -qF -- "'$option" <<<"$line" || fail "_zelk does not offer $option of $name"
    done
  done
else
  echo "no zsh: its completion not checked"
fi
echo "zelk(1) and the completions match zelk's help"
