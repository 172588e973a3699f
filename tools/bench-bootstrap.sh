#!/usr/bin/env bash
# The cost of the bootstrap on a simulated survey, as ratios measured in the
# same invocation:
#   1. one run with --bootstrap B against the same run without it: the
#      wall and CPU seconds per replicate as a fraction of the whole run
#      (fit and Hessian included) without bootstrap;
#   2. with an MPI build: mpirun -np 4 with -j 3 each against one process
#      with -j 12, the same B (the bytes of their tables compared too).
# The survey: movra-sim (seed 2026), N people, 4 waves 24 months apart, one
# binary covariate (model V1), stepm 1 (monthly), fitted by BFGS.
#
# Usage: bash tools/bench-bootstrap.sh [--n N] [--b B] [--threads J]
#          [--build DIR] [--mpi-build DIR] [--dir DIR]
#   --n          people (default 40000)
#   --b          replicates (default 1000)
#   --threads    threads of the bootstrap run (default: nproc)
#   --build      the build holding movra and movra-sim (default build)
#   --mpi-build  a build with -DMOVRA_MPI=ON (default: none, part 2 skipped)
#   --dir        scratch directory (default: a new one under /tmp, removed)
set -euo pipefail
n=40000 b=1000 threads=$(nproc) build=build mpibuild="" dir="" keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --n) n=$2; shift 2 ;;
    --b) b=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --mpi-build) mpibuild=$2; shift 2 ;;
    --dir) dir=$2; keep=1; shift 2 ;;
    -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench-bootstrap.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
  esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
abs() { case "$1" in /*) echo "$1" ;; *) echo "$root/$1" ;; esac; }
movra=$(abs "$build")/src/driver/movra
sim=$(abs "$build")/tools/movra-sim
[ -z "$dir" ] && dir=$(mktemp -d /tmp/movra-bench-boot-XXXXXX)
mkdir -p "$dir"
trap '[ "$keep" = 1 ] || rm -rf "$dir"' EXIT

# Runs movra in $dir/$1 on a fresh copy of the survey with the other
# arguments; prints "wall cpu".
timed() {
  local sub=$1
  shift
  rm -rf "${dir:?}/$sub"
  mkdir -p "$dir/$sub"
  cp "$dir/s.par" "$dir/s.txt" "$dir/$sub/"
  (cd "$dir/$sub" && /usr/bin/time -o time.txt -f "%e %U %S" "$@" >console.txt 2>&1)
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$dir/$sub/time.txt"
}
"$sim" --out "$dir/s" --n "$n" --ncov 1 --model V1 --waves 4 --interval 24 --stepm 1 \
  --seed 2026 >/dev/null
common=(--batch --no-graphs --optimizer bfgs)
# The goodness of fit's simulations are not part of the fit: left out of
# every run.
"$movra" --help | grep -q -- --gof-replicates && common+=(--gof-replicates 0)
echo "survey: $n people, monthly steps; B = $b; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
read -r w0 c0 < <(timed ref "$movra" "${common[@]}" -j "$threads" s.par)
read -r w1 c1 < <(timed boot "$movra" "${common[@]}" -j "$threads" --bootstrap "$b" s.par)
failed=$(awk -F, 'NR > 1 && $2 != "ok"' "$dir/boot/s/csv/bootstrap_replicates.csv" | wc -l)
iters=$(awk -F, 'NR > 1 { s += $4 } END { printf "%.1f", s / (NR - 1) }' \
  "$dir/boot/s/csv/bootstrap_replicates.csv")
awk -v w0="$w0" -v c0="$c0" -v w1="$w1" -v c1="$c1" -v b="$b" -v j="$threads" \
  -v f="$failed" -v it="$iters" 'BEGIN {
  printf "run without bootstrap: %.2f s wall, %.2f s CPU (-j %d)\n", w0, c0, j
  printf "run with %d replicates: %.2f s wall, %.2f s CPU (-j %d); %d failed, %s BFGS iterations each\n", b, w1, c1, j, f, it
  printf "per replicate: %.4f s wall = %.4f of the run without bootstrap; %.4f s CPU = %.4f of its CPU\n", (w1 - w0) / b, (w1 - w0) / b / w0, (c1 - c0) / b, (c1 - c0) / b / c0
}'
if [ -n "$mpibuild" ]; then
  mmovra=$(abs "$mpibuild")/src/driver/movra
  read -r w2 c2 < <(timed one12 "$mmovra" "${common[@]}" -j 12 --bootstrap "$b" s.par)
  read -r w3 c3 < <(timed mpi4x3 mpirun --allow-run-as-root --oversubscribe --bind-to none -np 4 "$mmovra" \
    "${common[@]}" -j 3 --bootstrap "$b" s.par)
  same=yes
  for t in bootstrap_replicates expectancies; do
    cmp -s "$dir/one12/s/csv/$t.csv" "$dir/mpi4x3/s/csv/$t.csv" || same=no
  done
  awk -v w2="$w2" -v w3="$w3" -v c2="$c2" -v c3="$c3" -v same="$same" 'BEGIN {
    printf "one process -j 12: %.2f s wall, %.2f s CPU; mpirun -np 4 -j 3: %.2f s wall, %.2f s CPU\n", w2, c2, w3, c3
    printf "mpirun / one process: %.3f wall (tables the same bytes: %s)\n", w3 / w2, same
  }'
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
