#!/usr/bin/env bash
# End-to-end check of whole runs: a small simulated survey and the bundled
# example each go through movra with standard input closed; then
#   1. the run ends by itself with status 0 and gnuplot draws the command
#      file with exit status 0,
#   2. every picture that either HTML page names exists and is a non-empty PNG,
#   3. headless chromium shows every <img> of both pages (no naturalWidth 0),
#   4. R's read.csv reads every tidy table of the run,
#   5. the summary page loads in headless chromium with no console error and
#      no network request, every chart has a size and a drawn path, no "NaN"
#      shows, its first estimate is that of the result parameter file, the
#      group toggle (several groups) hides exactly the group unticked; at 390
#      and 1400 pixels the page never scrolls sideways, its chart text stays
#      readable and the key-results chart has one row per group and age; in
#      print every chart is whole and the folded parts are shown; screenshots
#      at both widths are kept in the build tree (e2e-screenshots/),
#   6. chromium --headless --print-to-pdf prints the summary page on A4 pages
#      without its navigation and with its folded tables.
# Installs what is missing (gnuplot-nox, chromium, nodejs, npm, r-base-core, poppler-utils with apt-get;
# playwright-core with npm under the build tree).
# Usage: bash tests/e2e/run_e2e.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-e2e}
case "$build" in /*) ;; *) build=$PWD/$build ;; esac

# The build tools, then the programs of the check, each only when its
# command is missing (node may come with its own npm from another package).
bash "$root/tools/install-deps.sh"
missing=()
command -v gnuplot >/dev/null || missing+=(gnuplot-nox)
command -v chromium >/dev/null || missing+=(chromium)
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
command -v Rscript >/dev/null || missing+=(r-base-core)
command -v pdfinfo >/dev/null || missing+=(poppler-utils)
if [ "${#missing[@]}" -gt 0 ]; then
  echo "e2e: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j4 --target movra
if cmake --build "$build" -j4 --target movra-sim >/dev/null 2>&1; then :; fi

node_dir=$build/e2e-node
if [ ! -f "$node_dir/node_modules/playwright-core/package.json" ]; then
  mkdir -p "$node_dir"
  (cd "$node_dir" && npm install --no-audit --no-fund --silent --no-save playwright-core@1 >/dev/null)
fi

fail=0
note() { echo "e2e: $*"; }
bad() { echo "e2e: FAILED: $*"; fail=1; }

# check_run DIR BASE [relative] [OPTIONS] [KEYROWS]: runs movra on DIR/BASE.par (with
# the options OPTIONS, split at spaces) and checks its pictures. With
# "relative" the program is started in DIR's parent with the relative name
# DIR/BASE.par, as a user would from a project directory. KEYROWS: the rows
# of the summary page's key-results chart (covariate groups times the 3
# default ages).
check_run() {
  local work=$1 base=$2 how=${3:-} keyrows=${5:-6} rc page src f magic npics=0
  local -a opts
  read -r -a opts <<<"${4:-}"
  # The run, with standard input closed: it must end by itself.
  set +e
  if [ "$how" = relative ]; then
    (cd "$(dirname "$work")" && timeout 600 "$build/src/driver/movra" "${opts[@]}" \
      "$(basename "$work")/$base.par" </dev/null >"$work/movra.out" 2>&1)
  else
    (cd "$work" && timeout 600 "$build/src/driver/movra" "${opts[@]}" "$base.par" </dev/null \
      >movra.out 2>&1)
  fi
  rc=$?
  set -e
  if [ "$rc" -eq 0 ]; then note "$base: movra ended with status 0"; else bad "$base: movra ended with status $rc (see $work/movra.out)"; fi
  if grep -q "Problem with gnuplot" "$work/movra.out"; then bad "$base: movra reported a problem with gnuplot"; fi

  # Every tidy table read by R's read.csv, with the numbers of the legacy tables.
  if Rscript "$root/tests/e2e/check_csv.R" "$work/$base" "$work/r$base.par" >"$work/csv.out" 2>&1; then
    note "$base: $(cat "$work/csv.out")"
  else
    bad "$base: R could not read the tidy tables:"; cat "$work/csv.out"
  fi

  # gnuplot on the command file, from the parameter file's directory.
  set +e
  (cd "$work" && gnuplot "$base.gp" >gnuplot.out 2>&1)
  rc=$?
  set -e
  if [ "$rc" -eq 0 ]; then note "$base: gnuplot $base.gp exited with 0"; else bad "$base: gnuplot exited with $rc:"; tail -5 "$work/gnuplot.out"; fi

  # Every picture named by either page exists and is a non-empty PNG.
  for page in "$base.htm" "$base-cov.htm"; do
    if [ ! -f "$work/$page" ]; then bad "$base: $page was not written"; continue; fi
    while IFS= read -r src; do
      npics=$((npics + 1))
      f=$work/$src
      if [ ! -s "$f" ]; then bad "$page names $src, which is missing or empty"; continue; fi
      magic=$(head -c 8 "$f" | od -An -tx1 | tr -d ' \n')
      [ "$magic" = "89504e470d0a1a0a" ] || bad "$page names $src, which is not a PNG"
    done < <(grep -o '<img src="[^"]*"' "$work/$page" | sed 's/^<img src="//; s/"$//' | sort -u)
  done
  note "$base: $npics distinct pictures named by the pages checked"
  [ "$npics" -gt 0 ] || bad "$base: the pages name no picture"

  # The pages in a real browser.
  if MOVRA_PLAYWRIGHT_CORE=$node_dir/node_modules/playwright-core \
     node "$root/tests/e2e/check_images.cjs" "$work/$base.htm" "$work/$base-cov.htm"; then
    note "$base: chromium shows every image of both pages"
  else
    bad "$base: chromium could not show every image"
  fi

  # The summary page in a real browser, against the result parameter file.
  local summary=$work/$base-summary.html first
  if [ ! -s "$summary" ]; then bad "$base: $base-summary.html was not written"; return; fi
  grep -qx "Summary page: $base-summary.html" "$work/movra.out" || bad "$base: the summary page is not named on the console"
  first=$(awk '/^# Parameters/ { getline; print $2; exit }' "$work/r$base.par")
  mkdir -p "$build/e2e-screenshots"
  if MOVRA_PLAYWRIGHT_CORE=$node_dir/node_modules/playwright-core \
     node "$root/tests/e2e/check_images.cjs" --summary "$summary" \
       "$build/e2e-screenshots/$base-summary.png" "$first" "$keyrows"; then
    note "$base: chromium shows the summary page (screenshots in $build/e2e-screenshots)"
  else
    bad "$base: the summary page failed its check in chromium"
  fi

  # The summary page printed by chromium itself: A4 pages, no navigation or
  # toggles, the folded expectancy tables printed.
  local pdf=$work/$base-summary.pdf info text
  local -a chrome_args=(--headless --disable-gpu --no-first-run --no-pdf-header-footer
                        --user-data-dir="$work/chromium-profile")
  [ "$(id -u)" -eq 0 ] && chrome_args+=(--no-sandbox)
  rm -f "$pdf"
  timeout 120 chromium "${chrome_args[@]}" --print-to-pdf="$pdf" "file://$summary" \
    >"$work/pdf.out" 2>&1 || true
  if [ ! -s "$pdf" ]; then bad "$base: chromium printed no PDF"; tail -3 "$work/pdf.out"; return; fi
  info=$(pdfinfo "$pdf")
  # A4 is 595 x 842 points; pdfinfo names it.
  if grep -Eq '^Page size:.*\(A4\)' <<<"$info"; then
    note "$base: the summary page prints on $(awk '/^Pages:/ {print $2}' <<<"$info") A4 pages"
  else
    bad "$base: the printed summary page is not A4: $(grep '^Page size' <<<"$info")"
  fi
  text=$(pdftotext -layout "$pdf" - 2>/dev/null)
  grep -q 'Years in' <<<"$text" || bad "$base: the printed page lacks the expectancy tables"
  if grep -q 'Covariate groups shown\|All result files' <<<"$text"; then
    bad "$base: the printed page shows the navigation or the toggles"
  fi
}

runs=0
# A small simulated survey with one binary covariate.
sim=$build/tools/movra-sim
if [ -x "$sim" ]; then
  work=$build/e2e-sim
  rm -rf "$work"
  mkdir -p "$work"
  "$sim" --out "$work/e2e" --n 300 --nlstate 2 --ndeath 1 --waves 4 --ncov 1 --model V1 \
    --seed 20261222 >"$work/sim.out"
  check_run "$work" e2e "" "" 6
  runs=$((runs + 1))
fi
# Three live states and two covariates (4 groups): the summary page stays
# small and shows every group in each of its chart sections.
if [ -x "$sim" ]; then
  work=$build/e2e-sim3
  rm -rf "$work"
  mkdir -p "$work"
  "$sim" --out "$work/e2e3" --n 5000 --nlstate 3 --ndeath 1 --waves 4 --ncov 2 --model V1+V2 \
    --stepm 12 --seed 11 >"$work/sim.out"
  # With a prevalence forecast, so that the page draws its forecast section.
  sed -i 's/^prevforecast=0 /prevforecast=1 /' "$work/e2e3.par"
  grep -q '^prevforecast=1 ' "$work/e2e3.par" || bad "e2e3: the forecast could not be asked for"
  # With simulation and bootstrap intervals, so that R reads their columns
  # as numbers and the page shows both.
  check_run "$work" e2e3 "" "--draws 200 --bootstrap 50 --report-ages 60,70" 8
  page=$work/e2e3-summary.html
  if [ -f "$page" ]; then
    size=$(stat -c %s "$page")
    if [ "$size" -lt 3000000 ]; then note "e2e3: summary page of $size bytes"; else bad "e2e3: summary page of $size bytes"; fi
    for g in "V1 = 0, V2 = 0" "V1 = 1, V2 = 0" "V1 = 0, V2 = 1" "V1 = 1, V2 = 1"; do
      # Per group: 3 prevalence charts, 1 stacked chart, 1 of mortality, 3 of
      # the forecast, 3 of moves.
      n=$(grep -c "$g</title>" "$page" || true)
      [ "$n" -eq 11 ] || bad "e2e3: group $g has $n charts, not 11"
    done
    # The fit: observed against expected moves from each of the 3 live states.
    n=$(grep -c ", observed and expected, all individuals</title>" "$page" || true)
    [ "$n" -eq 3 ] || bad "e2e3: $n charts of observed against expected transitions, not 3"
    grep -q '<p id="prevalence-difference">Check of the stable state (not of the fit): the observed prevalence lies furthest' "$page" ||
      bad "e2e3: the page does not give the largest standardised difference of the prevalence"
    grep -q '; boot [0-9]' "$page" || bad "e2e3: the expectancy table shows no bootstrap interval"
  fi
  runs=$((runs + 1))
fi
# Three live states and three covariates (8 groups), as an analyst's survey:
# the key results compare the 8 groups at a glance, the details fold.
if [ -x "$sim" ]; then
  work=$build/e2e-sim8
  rm -rf "$work"
  mkdir -p "$work"
  "$sim" --out "$work/e2e8" --n 6000 --nlstate 3 --ndeath 1 --waves 4 --ncov 3 --model V1+V2+V3 \
    --stepm 12 --seed 29 >"$work/sim.out"
  check_run "$work" e2e8 "" "--optimizer bfgs" 24
  runs=$((runs + 1))
fi
# The bundled example, run from a copy.
if [ -f "$root/examples/example.par" ]; then
  work=$build/e2e-example
  rm -rf "$work"
  mkdir -p "$work"
  cp -r "$root/examples/." "$work/"
  rm -rf "$work/example"
  check_run "$work" example relative "" 6
  runs=$((runs + 1))
fi
[ "$runs" -gt 0 ] || bad "neither movra-sim nor examples/example.par is there"

if [ "$fail" -eq 0 ]; then
  echo "e2e: 1 passed, 0 failed"
else
  echo "e2e: 0 passed, 1 failed (files under $build)"
  exit 1
fi
