#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages that building, testing and
# running Movra need, when they are missing. Run as root.
#   tools/install-deps.sh            build and test tools
#   tools/install-deps.sh --graphs   also gnuplot (for the pictures)
#   tools/install-deps.sh --browser  also chromium and node (for the page check)
#   tools/install-deps.sh --tidy     also clang-tidy (tools/clang-tidy.sh)
#   tools/install-deps.sh --package  also what CPack needs for the Debian package
#                                    (dpkg-shlibdeps finds its dependencies)
#   tools/install-deps.sh --r        also R and testthat (the R package r/movra)
#   tools/install-deps.sh --python   also pandas, pytest, matplotlib, pip and venv
#                                    (the Python package python/)
#   tools/install-deps.sh --mpi      also Open MPI (the build -DMOVRA_MPI=ON)
#   tools/install-deps.sh --slurm    also a one-node Slurm and munge (the test of
#                                    docs/bootstrap.sbatch)
set -euo pipefail
# libkainjow-mustache-dev: the header-only mustache library that renders the
# summary page from its template (escaping as HTML by default, no other
# dependency, nothing linked).
pkgs=(g++ cmake make libgtest-dev libbenchmark-dev libeigen3-dev libkainjow-mustache-dev)
for a in "$@"; do
  case "$a" in
    --graphs) pkgs+=(gnuplot-nox) ;;
    --browser) pkgs+=(gnuplot-nox chromium nodejs npm poppler-utils) ;;
    --tidy) pkgs+=(clang-tidy-14) ;;
    --package) pkgs+=(dpkg-dev file binutils) ;;
    --r) pkgs+=(r-base-core r-cran-testthat) ;;
    --python) pkgs+=(python3 python3-pandas python3-pytest python3-matplotlib python3-pip
                     python3-setuptools python3-wheel python3-venv) ;;
    --mpi) pkgs+=(libopenmpi-dev openmpi-bin) ;;
    --slurm) pkgs+=(slurmctld slurmd slurm-client munge) ;;
  esac
done
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
