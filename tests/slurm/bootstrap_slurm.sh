#!/usr/bin/env bash
# docs/bootstrap.sbatch on a one-node Slurm started here
# (tools/slurm-one-node.sh): a job array of three shares, joined by
# movra merge-bootstrap, gives the bytes of one run. Run as root.
#   tests/slurm/bootstrap_slurm.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$scratch"
mkdir -p "$scratch/array/bootstrap-parts" "$scratch/one"
scratch=$(cd "$scratch" && pwd)
for d in array one; do cp "$src/examples/example.par" "$src/examples/example.txt" "$scratch/$d/"; done
export PATH=$build/src/driver:$PATH
export SLURM_CONF=$scratch/slurm/slurm.conf
trap 'bash "$src/tools/slurm-one-node.sh" stop "$scratch/slurm"' EXIT
bash "$src/tools/slurm-one-node.sh" start "$scratch/slurm"
(cd "$scratch/array" &&
  timeout 300 sbatch --quiet --wait --array=1-3 --cpus-per-task=2 "$src/docs/bootstrap.sbatch" \
    example.par 12 5 --strata V1 &&
  movra merge-bootstrap bootstrap-parts/part-*/example/bootstrap-part-*-of-3.csv >merge.txt 2>&1)
(cd "$scratch/one" && movra --batch --no-graphs -j 2 --bootstrap 12 --seed 5 --strata V1 \
  example.par >console.txt 2>&1)
fail=0
for t in bootstrap_replicates expectancies mortality prevalence_stable probabilities_onestep; do
  if ! cmp -s "$scratch/one/example/csv/$t.csv" "$scratch/array/example/csv/$t.csv"; then
    echo "FAIL: csv/$t.csv differs between one run and the merged job array"
    fail=1
  fi
done
if [ "$fail" -ne 0 ]; then
  echo "0 passed, 1 failed"
  exit 1
fi
echo "slurm: 1 passed, 0 failed"
