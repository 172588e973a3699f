#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy, every finding an error) over
# the sources of src/ and tools/sim, with the compile_commands.json of a
# build configured for it (nothing is compiled). Exits non-zero on a finding.
#   bash tools/clang-tidy.sh [build-dir] [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tidy}
jobs=${2:-$(nproc)}
bash tools/install-deps.sh --tidy
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCMAKE_CXX_COMPILER=g++ >/dev/null
root=$(pwd)
log="$build/clang-tidy.log"
if run-clang-tidy-14 -p "$build" -j "$jobs" -quiet "$root/src/.*\.cc$" "$root/tools/sim/.*\.cc$" \
  >"$log" 2>&1; then
  echo "clang-tidy: no finding"
else
  grep -E "(error|warning):" "$log" | sed 's/\x1b\[[0-9;]*m//g' | sort -u
  echo "clang-tidy: findings above (full output in $log)"
  exit 1
fi
