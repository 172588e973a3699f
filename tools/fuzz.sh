#!/usr/bin/env bash
# Fuzzes the readers with libFuzzer under ASan and UBSan: the parameter-file
# reader with the model parser, the data-file reader with the ages, the
# checks, the wave intervals and the covariate coding, the command line
# with the fix file it names, and the import of a survey table (movra init). Each harness runs for
# SECONDS (default 60) from a corpus seeded with the bundled example, the
# golden fixture and a movra-sim survey; a crash, a leak, an undefined
# operation, an input slower than 10 s or one needing more than 2 GB is a
# finding: the input is kept in the build tree and the script fails.
# Usage: bash tools/fuzz.sh [SECONDS] [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
case "$build" in /*) ;; *) build=$PWD/$build ;; esac

bash "$root/tools/install-deps.sh"
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "fuzz: installing clang and its runtime"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends clang libclang-rt-dev >/dev/null
fi
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DMOVRA_FUZZ=ON -DMOVRA_BUILD_TESTS=OFF -DMOVRA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target parameter_file_fuzz data_file_fuzz command_line_fuzz csv_import_fuzz movra-sim \
  >"$build/build.log" 2>&1 || { tail -30 "$build/build.log"; exit 1; }

# Seeds: whole parameter files, and data files of one covariate and four
# waves (the harness's layout) cut to their first 200 lines.
corpus=$build/corpus
mkdir -p "$corpus/par" "$corpus/data" "$corpus/command_line" "$corpus/csv_import" "$build/seeds"
cp "$root/examples/example.par" "$root/examples/example-truth.par" \
  "$root/tests/fixtures/golden/golden.par" "$root/examples/cav/cav_pdiag.par" "$corpus/par/"
head -200 "$root/examples/example.txt" >"$corpus/data/example.txt"
(cd "$build/seeds" && "$build/tools/movra-sim" --out sim --n 150 --ncov 1 --model V1 --waves 4 \
  --missing 0.1 --seed 3 >/dev/null)
cp "$build/seeds/sim.par" "$corpus/par/sim.par"
cp "$build/seeds/sim.txt" "$corpus/data/sim.txt"

# Command lines: the arguments of the tests' cases, NUL-separated, with a
# fix file after the last line feed.
printf -- '--batch\0-j\0004\0--fix\0c23=0.25\0--fix-file\0@FIX\0run1.par\na12=1\nb12 0.5 # c\n' \
  >"$corpus/command_line/fix"
printf -- '--equal\0c12,c13\0--states\0a,b,c\0--optimizer=bfgs\0--\0-x.par' \
  >"$corpus/command_line/equal"
printf -- '-qj8\0--threads=0\0--no-graphs\0--allow-unidentified\0a.par\0b.par' \
  >"$corpus/command_line/errors"

# Survey tables: the cav panel's first visits (beside the repository when
# the shared data is there), and small tables of the import's layouts.
cav=$root/../shared/data/cav/cav_long.csv
[ -f "$cav" ] && head -60 "$cav" >"$corpus/csv_import/cav.csv"
cp "$root/tests/fixtures/csv/cav_long_head.csv" "$corpus/csv_import/"
printf 'id;date;birth;state;sex\n1;2001-03-15;1931-05;1;f\n1;2003-04;1931-05;2;f\n2;03/2001;1940.5;1;m\n2;2002.25;1940.5;3;m\n' \
  >"$corpus/csv_import/dated.csv"
printf '\xef\xbb\xbfid\tage\tstate\tgroup\n7\t60.1\t1\ta\n7\t62.3\t2\ta\n"8"\t71\t1\t"b, c"\n8\t72\t4\t"b, c"\n' \
  >"$corpus/csv_import/tabs.csv"
printf 'id,sex,state1,age1,state_2,age_2\n1,0,1,60.2,2,62.1\n2,1,1,70.5,NA,NA\n' \
  >"$corpus/csv_import/wide.csv"

# Each input is written to a scratch folder, in memory where there is one.
scratch=$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp )/movra-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail=0
for h in parameter_file data_file command_line csv_import; do
  mkdir -p "$build/findings/$h"
  log=$build/$h.fuzz.log
  echo "fuzz: $h for $seconds s"
  if ! (cd "$build/findings/$h" && MOVRA_FUZZ_DIR=$scratch ASAN_OPTIONS=detect_leaks=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/tests/fuzz/${h}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
          -max_len=65536 -print_final_stats=1 "$corpus/$(case $h in parameter_file) echo par ;; data_file) echo data ;; *) echo "$h" ;; esac)" >"$log" 2>&1); then
    echo "fuzz: FAILED: $h (see $log and $build/findings/$h)"
    tail -30 "$log"
    fail=1
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$log" | sed "s/^/fuzz: $h /" || true
done
if [ "$fail" -eq 0 ]; then
  echo "fuzz: 1 passed, 0 failed"
else
  echo "fuzz: 0 passed, 1 failed"
  exit 1
fi
