#!/usr/bin/env bash
# The R and Python packages against the movra of the build tree BUILD:
# R CMD build and R CMD check of r/movra (its testthat tests), pip install of
# python/ into a scratch virtual environment and its pytest tests there.
# Usage: tests/install/packages.sh BUILD SCRATCH   (from the repository root)
set -euo pipefail
root=$(pwd)
export MOVRA_BIN=$(cd "$1" && pwd)/src/driver/movra
export MOVRA_SOURCE_DIR=$root
rm -rf "$2"
mkdir -p "$2"
scratch=$(cd "$2" && pwd)
# R: the check works on a copy of the tarball in the scratch folder.
(cd "$scratch" && R CMD build --no-build-vignettes "$root/r/movra" >build.log 2>&1) ||
  { cat "$scratch/build.log"; exit 1; }
(cd "$scratch" && _R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual movra_*.tar.gz \
  >check.log 2>&1) || { cat "$scratch/check.log"; cat "$scratch"/movra.Rcheck/tests/*.Rout* || true; exit 1; }
grep -q '^Status: OK' "$scratch/check.log" || { cat "$scratch/check.log"; exit 1; }
echo "R CMD check: OK"
# Python: Debian's interpreter (pandas from python3-pandas), a virtual
# environment that sees it, pip install from the checkout, offline.
/usr/bin/python3 -m venv --system-site-packages "$scratch/venv"
cp -r "$root/python" "$scratch/python"
# What an earlier pip install of the checkout left there would be taken for
# the build of these sources.
rm -rf "$scratch/python/build" "$scratch"/python/*.egg-info
"$scratch/venv/bin/pip" install --no-index --quiet "$scratch/python"
(cd "$scratch" && "$scratch/venv/bin/python" -c 'import movra, sys; sys.exit(0 if movra.__file__.startswith(sys.prefix) else 1)') ||
  { echo "pip install ./python did not install movra into the virtual environment"; exit 1; }
# The tests from a folder without the sources, so that they import the
# installed package.
mkdir "$scratch/pytest" && cp -r "$root/python/tests" "$scratch/pytest/tests"
(cd "$scratch/pytest" && "$scratch/venv/bin/python" -m pytest -q -rs -p no:cacheprovider tests)
