#!/usr/bin/env bash
# Installs the build tree BUILD into a scratch prefix and checks what lands
# there: the two programs (which run), their man pages, the documents and an
# example that runs from the installed copy.
# Usage: install_tree.sh BUILD SCRATCH
set -euo pipefail
build=$1
prefix=$2/prefix
rm -rf "$2"
mkdir -p "$2"
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
for f in bin/movra bin/movra-sim share/man/man1/movra.1 share/man/man1/movra-init.1 share/man/man1/movra-sim.1 \
         share/doc/movra/README.md share/doc/movra/formats.md share/doc/movra/verdicts.md \
         share/doc/movra/examples/example.par share/doc/movra/examples/example.txt \
         share/doc/movra/examples/cav/cav12.par share/doc/movra/examples/cav/cav.txt; do
  [ -f "$prefix/$f" ] || { echo "missing after install: $f"; status=1; }
done
[ $status -eq 0 ] || exit 1
"$prefix/bin/movra" --version | grep -qx 'movra [0-9][0-9.]*' ||
  { echo "installed movra --version does not name a version"; exit 1; }
grep -q '^\.TH MOVRA 1 .*"movra [0-9]' "$prefix/share/man/man1/movra.1" ||
  { echo "the installed man page has no version in its title line"; exit 1; }
# Nothing of a run in the source tree comes along with the examples.
extra=$(find "$prefix/share/doc/movra/examples" -type f \( -name '*.htm' -o -name '*.csv' -o -name '*.log' \))
[ -z "$extra" ] || { echo "result files installed with the examples: $extra"; exit 1; }
# The bundled example, from a copy of the installed files.
cp -r "$prefix/share/doc/movra/examples" "$2/run"
"$prefix/bin/movra-sim" --out "$2/run/sim" --n 200 --waves 3 --seed 3 >/dev/null
"$prefix/bin/movra" --batch --no-graphs -q "$2/run/sim.par" >"$2/console.txt" 2>&1 ||
  { echo "the installed movra failed on a simulated survey:"; cat "$2/console.txt"; exit 1; }
[ -s "$2/run/sim/csv/expectancies.csv" ] || { echo "no csv/expectancies.csv after the run"; exit 1; }
