#!/usr/bin/env bash
# Makes the Debian package of the build tree BUILD with CPack, checks its
# name and declared relations, unpacks it into a scratch root and runs the
# installed movra: --version, the man page, and the bundled example from a
# copy of the installed examples.
# Usage: deb_package.sh BUILD SCRATCH
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
(cd "$build" && cpack -G DEB -B "$scratch/pkg" >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$scratch/pkg/movra_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "no package $deb; made: $(ls "$scratch/pkg")"; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6; do
  [[ "$depends" == *"$lib"* ]] || { echo "Depends lacks $lib: '$depends'"; exit 1; }
done
[[ "$(dpkg-deb -f "$deb" Recommends)" == *gnuplot* ]] || { echo "gnuplot is not recommended"; exit 1; }
root="$scratch/root"
dpkg -x "$deb" "$root"
movra="$root/usr/bin/movra"
"$movra" --version | head -1 | grep -qx "movra $version" ||
  { echo "installed movra --version: $("$movra" --version | head -1), expected movra $version"; exit 1; }
for p in movra movra-init movra-sim; do [ -f "$root/usr/share/man/man1/$p.1" ] ||
    { echo "the man page $p.1 is not in the package"; exit 1; }; done
cp -r "$root/usr/share/doc/movra/examples" "$scratch/examples"
"$movra" --batch --no-graphs -q --states healthy,disabled,dead "$scratch/examples/example.par" \
  >"$scratch/console.txt" 2>&1 ||
  { echo "the bundled example failed with the installed movra:"; cat "$scratch/console.txt"; exit 1; }
for f in example/csv/expectancies.csv example/manifest.txt example.htm example-summary.html; do
  [ -s "$scratch/examples/$f" ] || { echo "the bundled example did not write $f"; exit 1; }
done
echo "$deb: installed into $root, movra $version ran the bundled example"
