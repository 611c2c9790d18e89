#!/usr/bin/env bash
# Writes zelk(1), gzipped, from zelk's own help with help2man: the page's
# synopsis and options are `zelk --help`, and each subcommand has a section
# of its own holding `zelk SUBCOMMAND --help`, so the page and the program
# cannot drift apart.
#
# Usage: make_man_page.sh OUTPUT.1.gz COMMAND...
#   COMMAND runs zelk (an emulator first, for a cross build).
set -euo pipefail
output=$1
shift
ZELK=("$@")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/help_sections.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# help2man runs one program by name: a wrapper stands for the command.
printf '#!/bin/sh\nexec %s "$@"\n' "$(printf '%q ' "${ZELK[@]}")" >"$scratch/zelk"
chmod +x "$scratch/zelk"

# roff: backslashes escaped, no line read as a request.
as_roff() { sed -e 's/\\/\\e/g' -e "s/^[.']/\\\\\\&&/"; }

{
  while read -r name _; do
    printf '[COMMAND: %s]\n.nf\n' "${name^^}"
    "${ZELK[@]}" "$name" --help | as_roff
    printf '.fi\n\n'
  done < <(zelk_subcommands)
  printf '[SEE ALSO]\nThe README of the zelk sources, and zelk --help.\n'
} >"$scratch/sections.h2m"

help2man --no-info --section=1 --name="run, bench and compare metered SAT-solver plug-ins" \
  --include="$scratch/sections.h2m" --output="$scratch/zelk.1" "$scratch/zelk"
# The page names the program zelk, not the wrapper's path.
sed -i "s|$scratch/zelk|zelk|g; s|${scratch^^}/ZELK|ZELK|g" "$scratch/zelk.1"
gzip -9n <"$scratch/zelk.1" >"$output"
