#!/usr/bin/env bash
# Calibration of the goodness of fit on simulated surveys: how often the
# test rejects a fit of the true model, and how often one without a
# covariate of large effect.
#
# Each replicate simulates a survey with movra-sim (seed 1000 + r): two live
# states and death, two binary covariates with the monthly truth below
# (V2's effect large: the odds of onset 4.5 times, of recovery 2.7 times
# smaller, of death 2.7 times larger), 4 waves 24 months apart, entry ages
# 50-95; and fits it with stepm=1 and BFGS twice: with the true model
# V1+V2, and with V1 alone (V2 stays in the data file). For each it reads
# gof_statistic, gof_df and gof_p from csv/fit.csv and the deaths observed
# and expected from the console, and prints per scenario the share of
# bootstrap p-values below 0.05 and 0.10, the p-values in five bins, the
# mean statistic over its degrees of freedom and the mean ratio of observed
# to expected deaths.
#
# Usage: bash tools/gof-calibration.sh [--reps R] [--n N] [--gof-replicates B]
#          [--build DIR] [--jobs J] [--dir DIR]
#   --reps            simulated surveys (default 50)
#   --n               people per survey (default 1000)
#   --gof-replicates  bootstrap replicates of each fit (default 200)
#   --build           the build directory holding movra and movra-sim (default build)
#   --jobs            fits run at the same time (default 2)
#   --dir             scratch directory (default: a new one under /tmp, removed)
set -euo pipefail

reps=50
n=1000
boot=200
build=build
jobs=2
dir=""
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --reps) reps="$2"; shift 2 ;;
    --n) n="$2"; shift 2 ;;
    --gof-replicates) boot="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --dir) dir="$2"; keep=1; shift 2 ;;
    -h|--help) sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "gof-calibration.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
  esac
done

# shellcheck source=tools/study-setup.sh
source "$(dirname "$0")/study-setup.sh"
study_setup gof-calibration

# The truth: a b (age) c (V1) d (V2) per transition, per month.
cat >"$dir/truth.txt" <<'TRUTH'
12 -13.0  0.10  0.4  1.5
13 -12.7  0.09  0.3  1.0
21  -2.2 -0.03 -0.3 -1.0
23 -11.0  0.08  0.3  1.0
TRUTH
cat >"$dir/truth-v1.txt" <<'TRUTH'
12 -13.0  0.10  0.4
13 -12.7  0.09  0.3
21  -2.2 -0.03 -0.3
23 -11.0  0.08  0.3
TRUTH

# One replicate: the survey, its two parameter files, the two fits.
one() {
  local r=$1 d="$dir/r$1" seed=$((1000 + $1))
  mkdir -p "$d"
  "$sim" --out "$d/s" --n "$n" --ncov 2 --model V1+V2 --truth "$dir/truth.txt" --waves 4 \
    --interval 24 --stepm 1 --seed "$seed" >/dev/null
  # The parameter file of the model without V2, on the same data file.
  "$sim" --out "$d/m" --n 10 --ncov 2 --model V1 --truth "$dir/truth-v1.txt" --waves 4 \
    --interval 24 --stepm 1 --seed "$seed" >/dev/null
  sed -e 's/datafile=m\.txt/datafile=s.txt/' -e 's/lastobs=10 /lastobs='"$n"' /' \
    -e 's/title=m /title=w /' "$d/m.par" >"$d/w.par"
  for model in s w; do
    (cd "$d" && "$movra" --batch --no-graphs --quiet --optimizer bfgs -j 1 \
      --gof-replicates "$boot" --seed "$seed" "$model.par" >"$model.console" 2>&1) || true
  done
}
export -f one
export dir n boot sim movra
seq 1 "$reps" | xargs -P "$jobs" -I{} bash -c 'one {}'

# Reads one fit: statistic df p observed_deaths expected_deaths (the CSV
# lines end in CR LF).
fields() {
  local d=$1 m=$2 csv="$1/$2/csv/fit.csv"
  [ -f "$csv" ] || { echo "NA NA NA NA NA"; return; }
  local row
  row=$(awk -F, '{ sub(/\r$/, "") } NR == 1 { for (i = 1; i <= NF; i++) c[$i] = i; next }
                 { print $c["gof_statistic"], $c["gof_df"], $c["gof_p"] }' "$csv")
  local deaths
  deaths=$(sed -n 's/.*deaths observed \([0-9]*\), expected \([0-9.]*\)$/\1 \2/p' \
    "$d/$m.console" | head -n 1)
  echo "$row ${deaths:-NA NA}"
}

printf '%-24s %5s %8s %8s %8s %-28s %8s %8s\n' scenario fits "p<0.05" "p<0.10" mean_p \
  "p in [0,.2,.4,.6,.8,1]" "X2/df" "O/E_dth"
for m in s w; do
  label="true model V1+V2"
  [ "$m" = w ] && label="without V2 (model V1)"
  for r in $(seq 1 "$reps"); do fields "$dir/r$r" "$m"; done | awk -v label="$label" '
    $1 != "NA" && $3 != "" {
      k++; x += $1 / $2; p += $3; if ($3 < 0.05) a++; if ($3 < 0.10) b++
      bin = int($3 / 0.2); if (bin > 4) bin = 4; h[bin]++
      if ($5 > 0) { oe += $4 / $5; noe++ }
    }
    END {
      hist = sprintf("%d %d %d %d %d", h[0], h[1], h[2], h[3], h[4])
      printf "%-24s %5d %8.3f %8.3f %8.3f %-28s %8.3f %8.4f\n", label, k, a / k, b / k, p / k,
        hist, x / k, (noe ? oe / noe : 0)
    }'
done
echo "surveys: $reps of $n people (movra-sim seeds 1001..$((1000 + reps))), stepm=1, BFGS; $boot bootstrap replicates per fit"
[ "$keep" = 1 ] && echo "kept in $dir"
exit 0
