#!/usr/bin/env bash
# Builds Movra and runs every test. Usage: bash tools/test.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --graphs
build=${1:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOVRA_BUILD_BENCH=ON \
  -DMOVRA_WERROR="${MOVRA_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" </dev/null
