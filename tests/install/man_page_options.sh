#!/usr/bin/env bash
# Checks that a man page names the same options as the program's --help.
# Usage: man_page_options.sh MANPAGE PROGRAM [WORD...]
# (PROGRAM WORD... --help is the help compared: `movra init --help`.)
# The long options (--name) and the short ones given beside them (-j, --threads)
# are gathered from the option entries of both texts; each option of one that the other lacks is
# named, and the status is then 1.
set -euo pipefail
page=$1
shift
program="$*"
help=$("$@" --help)
# roff writes a dash as \- ; the page's text then reads as the help does.
man_text=$(sed -e 's/\\-/-/g' "$page")
# An option is documented by the head of its entry: a help line that starts
# with "  -" ("  -j, --threads N ...", "      --batch ..." is "      -"), a
# man page line right after ".TP". The prose around them is not read.
help_heads=$(printf '%s\n' "$help" | grep -E '^ +-' || true)
man_heads=$(printf '%s\n' "$man_text" | grep -A1 -E '^\.TP' | grep -vE '^(\.TP|--)$' || true)
long_options() { grep -oE -- '(^|[^a-zA-Z0-9-])--[a-z][a-z0-9-]*' | sed -E 's/^[^-]*//' | sort -u; }
short_options() { grep -oE -- '(^|[ "])-[a-zA-Z]([ ,"]|$)' | grep -oE -- '-[a-zA-Z]' | sort -u; }
help_long=$(printf '%s\n' "$help_heads" | long_options || true)
man_long=$(printf '%s\n' "$man_heads" | long_options || true)
help_short=$(printf '%s\n' "$help_heads" | short_options || true)
man_short=$(printf '%s\n' "$man_heads" | short_options || true)
status=0
report() {  # report WHAT ONLY_IN_HELP ONLY_IN_PAGE
  if [ -n "$2" ]; then echo "$page: $1 in '$program --help' but not in the man page: $(echo $2)"; status=1; fi
  if [ -n "$3" ]; then echo "$page: $1 in the man page but not in '$program --help': $(echo $3)"; status=1; fi
}
report "long options" "$(comm -23 <(echo "$help_long") <(echo "$man_long"))" \
  "$(comm -13 <(echo "$help_long") <(echo "$man_long"))"
report "short options" "$(comm -23 <(echo "$help_short") <(echo "$man_short"))" \
  "$(comm -13 <(echo "$help_short") <(echo "$man_short"))"
[ -n "$help_long" ] || { echo "no option found in '$program --help'"; status=1; }
exit $status
