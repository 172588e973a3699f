# The set-up that the study scripts share, sourced after their options are
# read (they set `build`, `dir` and `keep`):
#   study_setup NAME
# sets `root` (the source tree), `movra` and `sim` (the programs of the build
# directory `build`, relative to the tree unless absolute; the script ends
# with status 2, naming NAME, when one is missing) and makes `dir` (a new
# /tmp/movra-NAME-XXXXXX when empty), removed at exit unless keep=1.
study_setup() {
  local name=$1 exe
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  case "$build" in /*) ;; *) build="$root/$build" ;; esac
  movra="$build/src/driver/movra"
  sim="$build/tools/movra-sim"
  for exe in "$movra" "$sim"; do
    [ -x "$exe" ] || { echo "$name.sh: $exe not found: build first" >&2; exit 2; }
  done
  if [ -z "$dir" ]; then dir=$(mktemp -d "/tmp/movra-$name-XXXXXX"); fi
  mkdir -p "$dir"
  trap '[ "$keep" = 1 ] || rm -rf "$dir"' EXIT
}
