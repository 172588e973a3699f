#!/usr/bin/env bash
# The bias of the yearly step: health expectancies estimated with stepm=12
# and with stepm=1 on surveys simulated month by month, against the truth.
#
# movra-sim simulates R surveys (seeds 2001..2000+R) of N people from its
# built-in monthly truth (two live states and death, no covariate), 4 waves
# 24 months apart, entry ages 50-95. Each is fitted twice with BFGS: at
# stepm=12 and at stepm=1. The truth's own expectancies come from one run of
# the true parameters (mle=0, stepm=1: the simulated model exactly). For
# the expectancies from state 1 at ages 50, 65 and 80 (e11, e12 and their
# total) the script prints the mean error over the surveys (estimate less
# truth, in years) with its standard error, for each step, and the share of
# the surveys whose 95 % interval (estimate -/+ 1.96 se, from the
# expectancies table) covers the truth (e11 and e12; the total has no SE in
# the table).
#
# Usage: bash tools/stepm-bias.sh [--reps R] [--n N] [--build DIR] [--jobs J] [--dir DIR]
#   defaults: --reps 20 --n 5000 --build build --jobs 2; --dir keeps the runs
set -euo pipefail

reps=20
n=5000
build=build
jobs=2
dir=""
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --reps) reps="$2"; shift 2 ;;
    --n) n="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --dir) dir="$2"; keep=1; shift 2 ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "stepm-bias.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
  esac
done
# shellcheck source=tools/study-setup.sh
source "$(dirname "$0")/study-setup.sh"
study_setup stepm-bias

one() {
  local r=$1 seed=$((2000 + $1))
  for stepm in 12 1; do
    local d="$dir/r$r-s$stepm"
    mkdir -p "$d"
    "$sim" --out "$d/s" --n "$n" --waves 4 --interval 24 --stepm "$stepm" --seed "$seed" >/dev/null
    (cd "$d" && "$movra" --batch --no-graphs --quiet --optimizer bfgs -j 1 --gof-replicates 0 \
      s.par >console.txt 2>&1) || true
  done
}
export -f one
export dir n sim movra
seq 1 "$reps" | xargs -P "$jobs" -I{} bash -c 'one {}'
# The truth: the true parameters of the first survey, not maximised.
mkdir -p "$dir/truth"
"$sim" --out "$dir/truth/t" --n "$n" --waves 4 --interval 24 --stepm 1 --seed 2001 >/dev/null
(cd "$dir/truth" && cp t.txt t-truth.txt && sed -e 's/datafile=t\.txt/datafile=t-truth.txt/' t-truth.par >truth.par &&
  "$movra" --batch --no-graphs --quiet --gof-replicates 0 truth.par >console.txt 2>&1) || true

# age from in expectancy se of the state-1 rows of an expectancies.csv.
rows() {
  awk -F, '{ sub(/\r$/, "") } NR == 1 { for (i = 1; i <= NF; i++) c[$i] = i; next }
    $c["from"] == 1 && ($c["age"] == 50 || $c["age"] == 65 || $c["age"] == 80) {
      print $c["age"], $c["in"], $c["expectancy"], $c["se"] }' "$1"
}
rows "$dir/truth/truth/csv/expectancies.csv" >"$dir/truth.txt"
printf '%-6s %4s %-6s %10s %8s %8s %9s\n' stepm age what mean_err se_err true cover95
for stepm in 12 1; do
  for r in $(seq 1 "$reps"); do
    f="$dir/r$r-s$stepm/s/csv/expectancies.csv"
    [ -f "$f" ] && rows "$f"
  done | awk -v stepm="$stepm" -v reps="$reps" -v truthfile="$dir/truth.txt" '
    BEGIN { while ((getline l < truthfile) > 0) { split(l, t, " "); tv[t[1] " " t[2]] = t[3]; tt[t[1]] += t[3] } }
    {
      k = $1 " " $2; e = $3 - tv[k]; s[k] += e; q[k] += e * e; m[k]++
      if ($4 != "" && ($3 - 1.96 * $4 <= tv[k]) && (tv[k] <= $3 + 1.96 * $4)) cov[k]++
      tot[$1 " " rep[$1]++ % reps] += 0
      sum_tot[$1, int((m[k] - 1))] += $3
    }
    END {
      for (a = 50; a <= 80; a += 15) {
        for (j = 1; j <= 2; j++) {
          k = a " " j; mean = s[k] / m[k]; sd = sqrt((q[k] / m[k] - mean * mean) * m[k] / (m[k] - 1))
          printf "%-6s %4d %-6s %10.3f %8.3f %8.3f %8.0f%%\n", stepm, a, "e1" j, mean, sd / sqrt(m[k]), tv[k], 100 * cov[k] / m[k]
        }
        n = m[a " 1"]; ms = 0; qs = 0
        for (i = 0; i < n; i++) { e = sum_tot[a, i] - tt[a]; ms += e; qs += e * e }
        mean = ms / n; sd = sqrt((qs / n - mean * mean) * n / (n - 1))
        printf "%-6s %4d %-6s %10.3f %8.3f %8.3f %9s\n", stepm, a, "total", mean, sd / sqrt(n), tt[a], "-"
      }
    }'
done
echo "surveys: $reps of $n people (movra-sim seeds 2001..$((2000 + reps)), built-in truth), BFGS; error = estimate - truth in years"
[ "$keep" = 1 ] && echo "kept in $dir"
exit 0
