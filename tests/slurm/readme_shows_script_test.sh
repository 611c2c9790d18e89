#!/usr/bin/env bash
# The README shows SCRIPT as the indented block after the line that links to
# it; fails, with the difference, when the two have drifted apart.
#   readme_shows_script_test.sh README SCRIPT
set -uo pipefail
readme=$1
script=$2
name=examples/${script##*/}

shown=$(awk -v link="($name):" '
  index($0, link) { found = 1; next }
  found && /^    / { print substr($0, 5); started = 1; next }
  found && started && !/^$/ { exit }
  found && started { print }
' "$readme")
[ -n "$shown" ] || { echo "FAIL: $readme shows no block after a link to $name" >&2; exit 1; }
diff <(printf '%s\n' "$shown") "$script" || {
  echo "FAIL: the block $readme shows differs from $script" >&2
  exit 1
}
