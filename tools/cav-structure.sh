#!/usr/bin/env bash
# The heart-transplant panel (examples/cav: grades 1 to 3 of vasculopathy,
# death 4, model V1 = sex) fitted under the progressive structure, no direct
# move between grades 1 and 3, at monthly steps: `--forbid 1-3,3-1` with
# the fix of c32 that the identification check suggests and c24 held where
# it runs off (its estimate goes to the boundary: the deaths from grade 2
# of the few women are explained through grade 3). Its health expectancies
# by sex at the ages of the table are compared with the fit at yearly steps
# of every move (examples/cav/cav12.par with --fix c32=-20): each figure,
# its SE, and the difference in units of the larger SE.
#
# Usage: bash tools/cav-structure.sh [--ages "40 50 60"] [--build DIR] [--dir DIR]
#   --ages   ages of the table (default "40 50 60")
#   --build  the build directory holding movra (default build)
#   --dir    scratch directory (default: a new one under /tmp, removed at the end)
set -euo pipefail

ages="40 50 60"
build=build
dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --ages) ages="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
    *) echo "cav-structure.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
here=$(cd "$(dirname "$0")/.." && pwd)
movra=$(cd "$build" && pwd)/src/driver/movra
keep=1
if [ -z "$dir" ]; then
  dir=$(mktemp -d /tmp/cav-structure.XXXXXX)
  keep=0
fi
mkdir -p "$dir/monthly" "$dir/yearly"
for d in monthly yearly; do cp "$here/examples/cav/cav.txt" "$dir/$d/"; done
cp "$here/examples/cav/cav1.par" "$dir/monthly/cav.par"
cp "$here/examples/cav/cav12.par" "$dir/yearly/cav.par"

set +e
(cd "$dir/monthly" && "$movra" --batch --no-graphs -q --forbid 1-3,3-1 --fix c32=-20 \
  --fix c24=-20 cav.par > console.txt 2>&1)
monthly_status=$?
(cd "$dir/yearly" && "$movra" --batch --no-graphs -q --fix c32=-20 cav.par > console.txt 2>&1)
yearly_status=$?
set -e
echo "monthly, --forbid 1-3,3-1: status $monthly_status; $(grep '^-2 log L' "$dir/monthly/console.txt")"
echo "  $(grep '^Hessian: ' "$dir/monthly/console.txt" | tail -1)"
echo "yearly, every move:        status $yearly_status; $(grep '^-2 log L' "$dir/yearly/console.txt")"
echo "  $(grep '^Hessian: ' "$dir/yearly/console.txt" | tail -1)"

python3 - "$dir" "$ages" <<'EOF'
import csv, sys
d, ages = sys.argv[1], sys.argv[2].split()
def table(run):
    t = {}
    with open(f"{d}/{run}/cav/csv/expectancies.csv", newline="") as f:
        for r in csv.DictReader(f):
            if r["weights"]:
                continue
            t[(r["V1"], r["age"], r["from"], r["state"])] = (float(r["expectancy"]), float(r["se"] or "nan"))
    return t
m, y = table("monthly"), table("yearly")
print()
print("sex age from in     monthly, forbidden      yearly, all moves    diff/SE")
for sex in ("0", "1"):
    for age in ages:
        for to in ("1", "2", "3", "all"):
            k = (sex, age, "1", to)
            if k not in m or k not in y:
                continue
            (a, sa), (b, sb) = m[k], y[k]
            z = (a - b) / max(sa, sb)
            print(f"{'M' if sex == '0' else 'F':>3} {age:>3} {1:>4} {to:>3}   {a:8.3f} ({sa:6.3f})    {b:8.3f} ({sb:6.3f})   {z:7.2f}")
EOF
[ "$keep" = 1 ] || rm -rf "$dir"
