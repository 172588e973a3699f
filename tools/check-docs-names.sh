#!/usr/bin/env bash
# Checks that every code name docs/where-things-are.md gives in backticks
# exists: an identifier (`Fit`, `estimates_table`, `Sink::written`: each
# part) must occur as a whole word in the code or the CMake files (src/,
# tools/, tests/, bench/, and the R and Python packages r/, python/), a header or source file (`estimation.h`, `driver/run.h`) must be
# a file of the tree. Other backticked texts (options, commands, file
# contents, formulas) are not names and are left alone. Prints each missing
# name and exits 1 when there is one.
#   tools/check-docs-names.sh [DOC]
set -euo pipefail
cd "$(dirname "$0")/.."
doc="${1:-docs/where-things-are.md}"
code=(src tools tests bench r python)
missing=0
while IFS= read -r name; do
  name="${name%&}"  # `File&`
  if [[ "$name" =~ ^[A-Za-z0-9_/]+\.(h|cc|R|py)$ ]]; then
    if [ -f "$name" ]; then
      continue
    elif [[ "$name" == */* ]]; then
      found=$(find "${code[@]}" -path "*/$name" -print -quit)
    else
      found=$(find "${code[@]}" -name "$name" -print -quit)
    fi
    [ -n "$found" ] && continue
  elif [[ "$name" =~ ^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*$ ]]; then
    ok=1
    for part in ${name//::/ }; do
      grep -rqw --include='*.h' --include='*.cc' --include=CMakeLists.txt --include='*.R' \
        --include='*.py' -- "$part" "${code[@]}" || ok=0
    done
    [ "$ok" = 1 ] && continue
  else
    continue
  fi
  echo "$doc: \`$name\` names nothing in the code"
  missing=1
done < <(grep -o '`[^`]*`' "$doc" | tr -d '`' | sort -u)
exit "$missing"
