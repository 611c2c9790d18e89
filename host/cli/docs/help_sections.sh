# Reading zelk's own help, shared by the scripts that generate the man page
# and the shell completions from it (sourced; ZELK is an array holding the
# command that runs zelk, an emulator first in a cross build).

# The subcommands, one per line: NAME DESCRIPTION.
zelk_subcommands() {
  "${ZELK[@]}" --help | awk '/^Subcommands:/ {on = 1; next}
    on && /^$/ {exit}
    on {name = $1; $1 = ""; sub(/^ +/, ""); print name " " $0}'
}

# The options of a subcommand (none: zelk itself), one per line: each of
# its names separated by commas, then "value" when it takes one, or "flag".
zelk_options() {
  "${ZELK[@]}" "$@" --help | awk '/^Options:/ {on = 1; next}
    on && /^[^ ]/ {exit}
    on && /^  -/ {kind = ($2 ~ /^[A-Z]+$/) ? "value" : "flag"; print $1 " " kind}'
}
