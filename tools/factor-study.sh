#!/usr/bin/env bash
# The coverage of a factor's coefficients on simulated surveys: movra-sim
# draws surveys with a covariate of three levels (shares 0.4, 0.35, 0.25,
# built-in effects 0.3 per level above the reference on the logit of onset,
# 0.225 for death, -0.225 for recovery), Movra fits each at stepm 1 (the
# simulated model exactly), and the script prints, for the intercepts, the
# age slopes and the dummies of the factor, the share of 95 % intervals that
# hold the truth, the mean of (estimate - truth) / SE and its spread, over
# the seeds 1..N. The reference, measured in the same invocation on the same
# seeds: a 0/1 covariate (legacy coding) whose level 1 has the share of the
# factor's smallest level, 0.25 (built-in effect 0.4 on onset).
#
# Usage: bash tools/factor-study.sh [--seeds N] [--n PEOPLE] [--build DIR]
#          [--threads T] [--keep]
#   --seeds    surveys, seeds 1..N (default 20)
#   --n        people per survey (default 1500)
#   --build    the build directory holding movra and movra-sim (default build)
#   --threads  passed to movra as --threads T (default: movra's own)
#   --keep     keeps the scratch directory (its name is printed)
set -euo pipefail

seeds=20
people=1500
build=build
threads=""
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seeds) seeds=$2; shift 2 ;;
    --n) people=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "factor-study: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
build=$(cd "$build" && pwd)
dir=$(mktemp -d /tmp/movra-factor-study-XXXXXX)
if [ "$keep" -eq 0 ]; then trap 'rm -rf "$dir"' EXIT; else echo "factor-study: keeping $dir"; fi

args=(--batch --no-graphs)
[ -n "$threads" ] && args+=(--threads "$threads")
for seed in $(seq 1 "$seeds"); do
  for kind in factor binary; do
    run=$dir/$kind$seed
    mkdir -p "$run"
    if [ "$kind" = factor ]; then covariate=(--factor 1=0.4,0.35,0.25); else covariate=(--share 0.25); fi
    (cd "$run" && "$build/tools/movra-sim" --out f3 --n "$people" --ncov 1 "${covariate[@]}" \
       --waves 3 --interval 24 --seed "$seed" --stepm 1 >/dev/null)
    status=0
    (cd "$run" && "$build/src/driver/movra" "${args[@]}" f3.par >console.txt 2>&1) || status=$?
    # 3: every table written from an invalid covariance; such a survey is
    # counted apart below.
    [ "$status" -eq 0 ] || echo "factor-study: $kind seed $seed ended with status $status" >&2
  done
done

python3 - "$dir" "$seeds" "$people" <<'EOF'
import csv, math, os, sys
root, seeds, people = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def zscores(kind):
    groups, skipped = {}, 0
    for seed in range(1, seeds + 1):
        run = os.path.join(root, "%s%d" % (kind, seed))
        truth = {}
        for line in open(os.path.join(run, "f3-truth.par")):
            w = line.split()
            if len(w) >= 3 and len(w[0]) == 2 and w[0][0] in "12":
                # The parameter block comes first; the scale block has the
                # same labels.
                for letter, v in zip("abcd", w[1:]):
                    truth.setdefault(letter + w[0], float(v))
        est = os.path.join(run, "f3", "csv", "estimates.csv")
        rows = list(csv.DictReader(open(est))) if os.path.exists(est) else []
        if not rows or any(r["se_valid"] not in ("TRUE", "true") for r in rows):
            skipped += 1
            continue
        for r in rows:
            z = (float(r["estimate"]) - truth[r["label"]]) / float(r["se"])
            groups.setdefault(r["term"], []).append(z)
    return groups, skipped

print("factor-study: %d surveys of %s people each kind (model V1, stepm 1, seeds 1..%d)"
      % (seeds, people, seeds))
print("%-7s %-10s %6s %10s %8s %8s" % ("kind", "term", "count", "coverage", "mean z", "sd z"))
for kind, label in (("factor", "factor"), ("binary", "0/1")):
    groups, skipped = zscores(kind)
    if skipped:
        print("factor-study: %d %s surveys without valid standard errors left out" % (skipped, kind))
    for term, zs in groups.items():
        n = len(zs)
        cover = sum(abs(z) <= 1.959964 for z in zs) / n
        mean = sum(zs) / n
        sd = math.sqrt(sum((z - mean) ** 2 for z in zs) / max(1, n - 1))
        print("%-7s %-10s %6d %10.3f %8.3f %8.3f" % (label, term, n, cover, mean, sd))
EOF
