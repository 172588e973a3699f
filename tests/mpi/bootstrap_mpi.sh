#!/usr/bin/env bash
# The bootstrap of an MPI build (-DMOVRA_MPI=ON) under mpirun: four ranks of
# three threads give the same bytes as one process, and a run that fails
# before the bootstrap fails under mpirun with its message, leaving no
# bootstrap table and no rank directory.
#   tests/mpi/bootstrap_mpi.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
movra=$build/src/driver/movra
rm -rf "$scratch"
mkdir -p "$scratch/one" "$scratch/mpi" "$scratch/bad"
for d in one mpi bad; do cp "$src/examples/example.par" "$src/examples/example.txt" "$scratch/$d/"; done
# Open MPI refuses root without these, and a machine may have fewer cores.
mpi=(mpirun --allow-run-as-root --oversubscribe --bind-to none -np 4)
boot=(--batch --no-graphs --bootstrap 24 --seed 3 --strata V1)
(cd "$scratch/one" && "$movra" "${boot[@]}" -j 12 example.par >console.txt 2>&1)
(cd "$scratch/mpi" && "${mpi[@]}" "$movra" "${boot[@]}" -j 3 example.par >console.txt 2>&1)
fail=0
for t in bootstrap_replicates expectancies mortality prevalence_stable probabilities_onestep; do
  if ! cmp -s "$scratch/one/example/csv/$t.csv" "$scratch/mpi/example/csv/$t.csv"; then
    echo "FAIL: csv/$t.csv differs between one process and mpirun -np 4"
    fail=1
  fi
done
grep -q '^Bootstrap: 24 replicates (seed 3, 2 strata of V1), 0 failed$' "$scratch/mpi/console.txt" ||
  { echo "FAIL: the console of mpirun lacks the bootstrap line"; fail=1; }
before=$(find "${TMPDIR:-/tmp}" -maxdepth 1 -name "movra-rank-*" | wc -l)
set +e
(cd "$scratch/bad" && "${mpi[@]}" "$movra" --batch --no-graphs --bootstrap 8 --strata nosuch \
  example.par >console.txt 2>&1)
rc=$?
set -e
after=$(find "${TMPDIR:-/tmp}" -maxdepth 1 -name "movra-rank-*" | wc -l)
[ "$rc" -ne 0 ] || { echo "FAIL: a failing run under mpirun exited 0"; fail=1; }
grep -q "Option '--strata nosuch': no covariate column" "$scratch/bad/console.txt" ||
  { echo "FAIL: the failing run's message is missing"; fail=1; }
[ ! -e "$scratch/bad/example/csv/bootstrap_replicates.csv" ] ||
  { echo "FAIL: the failing run wrote its bootstrap table"; fail=1; }
[ "$after" -le "$before" ] || { echo "FAIL: a rank left its directory"; fail=1; }
if [ "$fail" -ne 0 ]; then
  echo "0 passed, 1 failed"
  exit 1
fi
echo "mpi: 1 passed, 0 failed"
