#!/usr/bin/env bash
# Builds Movra and runs it on the bundled example. Usage: bash tools/run-example.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --graphs
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target movra
if [ -f examples/example.par ]; then
  ./build/src/driver/movra examples/example.par </dev/null
  echo "Results: examples/example/ (every table as CSV in examples/example/csv/);"
  echo "summary page: examples/example-summary.html ; legacy report: examples/example.htm"
else
  ./build/src/driver/movra </dev/null || true
fi
