#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages that building, testing and
# running Movra need, when they are missing. Run as root.
#   tools/install-deps.sh            build and test tools
#   tools/install-deps.sh --graphs   also gnuplot (for the pictures)
#   tools/install-deps.sh --browser  also chromium and node (for the page check)
#   tools/install-deps.sh --tidy     also clang-tidy (tools/clang-tidy.sh)
set -euo pipefail
pkgs=(g++ cmake make libgtest-dev libbenchmark-dev libeigen3-dev)
for a in "$@"; do
  case "$a" in
    --graphs) pkgs+=(gnuplot-nox) ;;
    --browser) pkgs+=(gnuplot-nox chromium nodejs npm) ;;
    --tidy) pkgs+=(clang-tidy-14) ;;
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
