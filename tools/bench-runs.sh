#!/usr/bin/env bash
# Whole runs on simulated surveys: wall and CPU seconds and peak memory of
# `movra --batch --no-graphs` at stepm 12 and stepm 1 (and with
# `--optimizer bfgs` when movra offers it), for several survey sizes, with
# each time as a ratio to the stepm 12 run of the same survey, measured in
# the same invocation.
#
# The surveys: 2 live states and death, one binary covariate (model V1),
# 4 waves about 24 months apart, simulated by movra-sim (seed 2026) with its
# starting values, as a user would start.
#
# With --against DIR each run is also made, right after it on the same
# survey, by the movra of the build directory DIR (today's main built
# apart, for instance), and the columns ref_s and vs_ref give that run's
# wall seconds and the ratio of this build's to it. --five-state adds the
# 64-parameter model: 4 live states and death, two binary covariates
# (model V1+V2), at each size.
#
# Usage: bash tools/bench-runs.sh [--sizes "2000 10000 ..."] [--million]
#          [--build DIR] [--dir DIR] [--threads N] [--keep]
#          [--against DIR] [--five-state] [--only-bfgs] [--no-gof-bootstrap]
#   --sizes    people per survey (default "2000 10000 40000 200000")
#   --million  add a survey of 1,000,000 people
#   --build    the build directory holding movra and movra-sim (default build)
#   --dir      scratch directory of the surveys and results (default: a new
#              one under /tmp, removed at the end unless --keep)
#   --threads  passed to movra as --threads N (default: movra's own default)
#   --against  a second build directory whose movra runs each case too
#   --five-state  add the 5-state, 64-parameter model (label "5st")
#   --only-bfgs   run only the configurations with --optimizer bfgs
#   --no-gof-bootstrap  pass --gof-replicates 0 (no simulated surveys for
#              the goodness of fit's p-value) to every movra that offers it
# Needs GNU time (/usr/bin/time) for the CPU seconds and the peak memory.
set -euo pipefail

sizes="2000 10000 40000 200000"
million=0
build=build
dir=""
threads=""
keep=0
against=""
five=0
only_bfgs=0
no_boot=0
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes="$2"; shift 2 ;;
    --million) million=1; shift ;;
    --build) build="$2"; shift 2 ;;
    --dir) dir="$2"; keep=1; shift 2 ;;
    --threads) threads="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --against) against="$2"; shift 2 ;;
    --five-state) five=1; shift ;;
    --only-bfgs) only_bfgs=1; shift ;;
    --no-gof-bootstrap) no_boot=1; shift ;;
    -h|--help) sed -n '2,33p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench-runs.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
  esac
done
[ "$million" = 1 ] && sizes="$sizes 1000000"

root=$(cd "$(dirname "$0")/.." && pwd)
case "$build" in /*) ;; *) build="$root/$build" ;; esac
movra="$build/src/driver/movra"
sim="$build/tools/movra-sim"
ref=""
if [ -n "$against" ]; then
  case "$against" in /*) ;; *) against="$root/$against" ;; esac
  ref="$against/src/driver/movra"
fi
for exe in "$movra" "$sim" $ref; do
  [ -x "$exe" ] || { echo "bench-runs.sh: $exe not found: build first" >&2; exit 2; }
done
gnutime=/usr/bin/time
"$gnutime" -f "%e" true 2>/dev/null || { echo "bench-runs.sh: needs GNU time at $gnutime" >&2; exit 2; }

if [ -z "$dir" ]; then dir=$(mktemp -d /tmp/movra-bench-runs-XXXXXX); fi
mkdir -p "$dir"
cleanup() { [ "$keep" = 1 ] || rm -rf "$dir"; }
trap cleanup EXIT

# The configurations: a label, the stepm of the parameter file, extra
# options, the survey's design (2: two live states and V1; 5: four live
# states, V1 and V2).
configs=()
[ "$only_bfgs" = 1 ] || configs+=("stepm=12|12||2" "stepm=1|1||2")
if "$movra" --help 2>/dev/null | grep -q -- '--optimizer'; then
  configs+=("stepm=12 bfgs|12|--optimizer bfgs|2" "stepm=1 bfgs|1|--optimizer bfgs|2")
  [ "$five" = 1 ] && configs+=("5st stepm=1 bfgs|1|--optimizer bfgs --allow-unidentified|5")
fi
[ "$five" = 1 ] && [ "$only_bfgs" != 1 ] && configs+=("5st stepm=1|1|--allow-unidentified|5")
thread_opt=()
[ -n "$threads" ] && thread_opt=(--threads "$threads")

# Runs movra binary $1 in directory $2 on s.par, timed; sets wall, cpu, mb, status.
timed_run() {
  local exe="$1" run="$2"
  local boot_opt=()
  if [ "$no_boot" = 1 ] && "$exe" --help 2>/dev/null | grep -q -- '--gof-replicates'; then
    boot_opt=(--gof-replicates 0)
  fi
  status=0
  (cd "$run" && "$gnutime" -o time.txt -f "%e %U %S %M" \
    "$exe" --batch --no-graphs --quiet "${thread_opt[@]}" "${boot_opt[@]}" "${extra_opt[@]}" s.par \
    >console.txt 2>&1) || status=$?
  read -r wall user sys kb <"$run/time.txt" || true
  # GNU time writes "Command exited with non-zero status N" first on failure.
  if ! [[ "$wall" =~ ^[0-9.]+$ ]]; then read -r wall user sys kb < <(tail -n 1 "$run/time.txt"); fi
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  mb=$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')
}

printf '%-9s %-18s %9s %9s %9s %10s %7s %7s %6s %9s %7s\n' people run wall_s cpu_s peak_MB \
  -2logL wall_x cpu_x status ref_s vs_ref
for n in $sizes; do
  ref_wall_12=""
  ref_cpu=""
  for c in "${configs[@]}"; do
    IFS='|' read -r label stepm extra design <<<"$c"
    run="$dir/n$n-$(echo "$label" | tr ' =' '_-')"
    mkdir -p "$run"
    if [ "$design" = 5 ]; then
      "$sim" --out "$run/s" --n "$n" --nlstate 4 --ncov 2 --model V1+V2 --waves 4 --interval 24 \
        --stepm "$stepm" --seed 2026 >/dev/null
    else
      "$sim" --out "$run/s" --n "$n" --ncov 1 --model V1 --waves 4 --interval 24 \
        --stepm "$stepm" --seed 2026 >/dev/null
    fi
    read -r -a extra_opt <<<"$extra"
    ref_wall="-"
    vs="-"
    if [ -n "$ref" ]; then
      mkdir -p "$run/ref"
      cp "$run/s.txt" "$run/s.par" "$run/ref/"
      timed_run "$ref" "$run/ref"
      ref_wall=$wall
    fi
    timed_run "$movra" "$run"
    m2ll=$(sed -n 's/^#Number of iterations = [0-9]*, -2 Log likelihood = \([0-9.eE+-]*\).*/\1/p' \
      "$run/s.log" 2>/dev/null | head -n 1)
    [ -n "$m2ll" ] && m2ll=$(awk -v v="$m2ll" 'BEGIN { printf "%.2f", v }')
    if [ -z "$ref_wall_12" ]; then ref_wall_12=$wall; ref_cpu=$cpu; fi
    wx=$(awk -v a="$wall" -v b="$ref_wall_12" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    cx=$(awk -v a="$cpu" -v b="$ref_cpu" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    [ "$ref_wall" != "-" ] && vs=$(awk -v a="$wall" -v b="$ref_wall" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
    printf '%-9s %-18s %9s %9s %9s %10s %7s %7s %6s %9s %7s\n' "$n" "$label" "$wall" "$cpu" "$mb" \
      "${m2ll:--}" "$wx" "$cx" "$status" "$ref_wall" "$vs"
  done
done
echo "wall_x, cpu_x: ratios to the first run of the same survey, measured in this invocation."
[ -n "$ref" ] && echo "ref_s: wall seconds of $ref on the same survey; vs_ref: wall_s / ref_s."
[ "$keep" = 1 ] && echo "surveys and results kept in $dir"
exit 0
