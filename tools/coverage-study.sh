#!/usr/bin/env bash
# Coverage of the 95 % intervals of the health expectancies on simulated
# surveys with a known truth: R surveys simulated by movra-sim (seeds
# SEED+1 .. SEED+R) from its built-in old-age dynamics (2 live states and
# death, one binary covariate, model V1, 4 waves 24 months apart, monthly
# steps), each fitted by `movra --optimizer bfgs --draws D`; the true values
# come from one run of the true parameters (mle=0). For e_ij, the total from
# each starting state e_i. and the stable-prevalence-weighted total e.., at
# several ages, in both covariate groups, the share of replicates whose
# interval holds the truth: the delta-method interval on the log scale
# (`lower`, `upper` of csv/expectancies.csv) and the simulation interval
# (`sim_lower`, `sim_upper`) and, with --bootstrap B, the bootstrap
# percentile interval (`boot_lower`, `boot_upper`) over B replicates. With R =
# 100 a share has a binomial SE of about 2.2 points at 95 %.
#
# Usage: bash tools/coverage-study.sh [--replicates R] [--people N]
#          [--draws D] [--bootstrap B] [--ages "60 70 80 90"] [--seed SEED] [--jobs J]
#          [--build DIR] [--dir DIR] [--check LOW]
#   --replicates  surveys simulated and fitted (default 100)
#   --people      people per survey (default 2000)
#   --draws       parameter vectors drawn per fit (default 200)
#   --bootstrap   bootstrap replicates per fit (default 0: none)
#   --ages        ages of the table (default "60 70 80 90")
#   --seed        seeds SEED+1 .. SEED+R of the surveys (default 5000)
#   --jobs        fits run side by side, each on one thread (default 4)
#   --build       the build directory holding movra and movra-sim (default build)
#   --dir         scratch directory (default: a new one under /tmp, removed
#                 at the end)
#   --check LOW   end with status 1 unless every pooled coverage (all ages
#                 and figures of one kind and interval) is at least LOW %
set -euo pipefail

replicates=100
people=2000
draws=200
boot=0
ages="60 70 80 90"
seed=5000
jobs=4
build=build
dir=""
check=""
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --replicates) replicates="$2"; shift 2 ;;
    --people) people="$2"; shift 2 ;;
    --draws) draws="$2"; shift 2 ;;
    --bootstrap) boot="$2"; shift 2 ;;
    --ages) ages="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --dir) dir="$2"; keep=1; shift 2 ;;
    --check) check="$2"; shift 2 ;;
    -h|--help) sed -n '2,30p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "coverage-study.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
  esac
done

# shellcheck source=tools/study-setup.sh
source "$(dirname "$0")/study-setup.sh"
study_setup coverage-study

simulate() {  # replicate number; writes $dir/r<k>/s.{txt,par} and s-truth.par
  local k=$1 run="$dir/r$1"
  mkdir -p "$run"
  "$sim" --out "$run/s" --n "$people" --ncov 1 --model V1 --waves 4 --interval 24 \
    --stepm 1 --seed $((seed + k)) >/dev/null
}

# The truth: the true parameters do not depend on the seed; e_ij, e_i. and
# the stable-weighted e.. do not depend on the data.
simulate 0
mkdir -p "$dir/truth"
mv "$dir/r0/s-truth.par" "$dir/truth/s.par"
mv "$dir/r0/s.txt" "$dir/truth/s.txt"
(cd "$dir/truth" && "$movra" --batch --no-graphs --quiet -j 1 s.par >console.txt 2>&1) ||
  { echo "coverage-study.sh: the run of the true parameters failed" >&2; exit 1; }

fit() {  # replicate number
  local k=$1 run="$dir/r$1"
  simulate "$k"
  local b=()
  [ "$boot" -gt 0 ] && b=(--bootstrap "$boot")
  (cd "$run" && "$movra" --batch --no-graphs --quiet -j 1 --optimizer bfgs --draws "$draws" \
    "${b[@]}" --seed "$k" s.par >console.txt 2>&1) || echo "replicate $k: status $?" >"$run/failed"
}
export -f simulate fit
export dir sim movra people seed draws boot
seq 1 "$replicates" | xargs -P "$jobs" -I{} bash -c 'fit {}'

python3 - "$dir" "$replicates" "$ages" "$check" "$boot" <<'EOF'
import csv, os, sys
d, R, ages, check = sys.argv[1], int(sys.argv[2]), sys.argv[3].split(), sys.argv[4]
intervals = [("delta (log)", "lower", "upper"), ("simulation", "sim_lower", "sim_upper")]
if int(sys.argv[5]) > 0:
    intervals.append(("bootstrap", "boot_lower", "boot_upper"))
names = [i[0] for i in intervals]

def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))

def kind(r):
    if r["from"] == "all":
        return "e.. (stable weights)" if r["state"] == "all" else None
    return "e_i. (total from i)" if r["state"] == "all" else "e_ij"

def key(r):
    return (r["V1"], r["age"], r["from"], r["state"])

truth = {key(r): float(r["expectancy"]) for r in rows(os.path.join(d, "truth/s/csv/expectancies.csv"))
         if r["age"] in ages and kind(r) and r["expectancy"]}
hits = {}  # (kind, age, interval) -> [covered, counted]
failed = 0
for k in range(1, R + 1):
    path = os.path.join(d, "r%d/s/csv/expectancies.csv" % k)
    if os.path.exists(os.path.join(d, "r%d/failed" % k)) or not os.path.exists(path):
        failed += 1
        continue
    for r in rows(path):
        t = truth.get(key(r))
        if t is None:
            continue
        for name, lo, hi in intervals:
            c = hits.setdefault((kind(r), r["age"], name), [0, 0])
            if r[lo] and r[hi]:
                c[0] += float(r[lo]) <= t <= float(r[hi])
                c[1] += 1
print("replicates fitted: %d of %d" % (R - failed, R))
print(("%-22s %5s" + " %16s" * len(names)) % (("figure", "age") + tuple(n + " %" for n in names)))
kinds = ["e_ij", "e_i. (total from i)", "e.. (stable weights)"]
for kd in kinds:
    for a in ages:
        cells = []
        for name in names:
            c = hits.get((kd, a, name), [0, 0])
            cells.append("%5.1f (n=%4d)" % (100.0 * c[0] / c[1], c[1]) if c[1] else "-")
        print(("%-22s %5s" + " %16s" * len(names)) % ((kd, a) + tuple(cells)))
status = 0
print("pooled over the ages:")
for kd in kinds:
    for name in names:
        cov = sum(hits.get((kd, a, name), [0, 0])[0] for a in ages)
        n = sum(hits.get((kd, a, name), [0, 0])[1] for a in ages)
        pct = 100.0 * cov / n if n else float("nan")
        print("  %-22s %-12s %5.1f %% of %d" % (kd, name, pct, n))
        if check and not (n and pct >= float(check)):
            status = 1
sys.exit(status)
EOF
