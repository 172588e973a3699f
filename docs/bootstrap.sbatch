#!/usr/bin/env bash
# A bootstrap of run1.par in N shares on a Slurm job array, one share a task.
#
#   sbatch --array=1-10 docs/bootstrap.sbatch run1.par 1000 7
#   (once every task has ended, from the same folder:)
#   movra merge-bootstrap bootstrap-parts/part-*/run1/bootstrap-part-*-of-10.csv
#
# Arguments: the parameter file, B, the seed; further arguments are passed to
# movra (for example --strata V1). N is the size of the array. Each task runs
# in a folder of its own, bootstrap-parts/part-K, holding links to the files
# beside the parameter file (the parts of one parameter file would otherwise
# share its result directory and its lock) and uses the cores Slurm gives it.
# The merge reruns the fit of the full sample in the submitting folder and
# writes the same results as `movra --bootstrap B --seed S run1.par`.
#SBATCH --job-name=movra-bootstrap
#SBATCH --cpus-per-task=4
#SBATCH --output=bootstrap-parts/slurm-%A_%a.out
set -euo pipefail
par=$1 B=$2 seed=$3
shift 3
K=${SLURM_ARRAY_TASK_ID:?run through sbatch --array=1-N}
N=${SLURM_ARRAY_TASK_COUNT:?run through sbatch --array=1-N}
top=${SLURM_SUBMIT_DIR:-$PWD}
cd "$top"
stem=$(basename "${par%.*}")
dir=bootstrap-parts/part-$K
mkdir -p "$dir"
# Links to everything beside the parameter file but what a run writes there.
for f in "$(dirname "$par")"/*; do
  name=$(basename "$f")
  case "$name" in
    "$stem" | "$stem".log | "$stem".gp | "$stem".htm | "$stem"-cov.htm | "$stem"-summary.html | bootstrap-parts) continue ;;
  esac
  ln -sfn "$(cd "$(dirname "$f")" && pwd)/$name" "$dir/$name"
done
cd "$dir"
exec movra --batch --no-graphs -j "${SLURM_CPUS_PER_TASK:-1}" --bootstrap "$B" --seed "$seed" \
  --part "$K/$N" "$@" "$(basename "$par")"
