#!/usr/bin/env bash
# Builds Movra and installs it. Usage: bash tools/install.sh [PREFIX]
# Without PREFIX (as root): makes the Debian package build/movra_VERSION_ARCH.deb
# and installs it with apt-get, which brings gnuplot along (recommended).
# With PREFIX: installs into PREFIX/bin, PREFIX/share/man/man1 and
# PREFIX/share/doc/movra (no root needed once the build tools are there).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ]; then bash tools/install-deps.sh --package; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target movra movra-sim
if [ $# -ge 1 ]; then
  cmake --install build --prefix "$1"
  echo "Installed into $1: $1/bin/movra, $1/bin/movra-sim, man pages, $1/share/doc/movra"
else
  (cd build && cpack -G DEB >/dev/null)
  deb=$(ls build/movra_*_"$(dpkg --print-architecture)".deb)
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq "./$deb" >/dev/null
  echo "Installed $deb: $(movra --version | head -1); man movra; examples in /usr/share/doc/movra/examples"
fi
