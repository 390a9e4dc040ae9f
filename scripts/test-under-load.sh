#!/usr/bin/env bash
# Runs the tests that measure platform time (ctest label `timing`: the virtual-clock tests of the
# platform, engine, run module, protocol cases and screens, and the browser tests) repeatedly
# while a CPU hog of twice the core count runs beside them, as on a CI machine shared with other
# work.  Every test must pass every time.
#
#   bash scripts/test-under-load.sh [repeats] [preset]      (defaults: 20, asan)
#
# Builds the preset first.  Extra ctest arguments can be given in CTEST_ARGS (say
# CTEST_ARGS="-LE browser" or CTEST_ARGS="-R PairSetup").  Run it under `taskset -c 0,1` to have
# the hog and the tests share two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
repeats=${1:-20}
preset=${2:-asan}
cores=$(nproc)
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$cores"

hog=()
stop_hog() {
  if ((${#hog[@]})); then
    kill "${hog[@]}" 2>/dev/null || true
    wait "${hog[@]}" 2>/dev/null || true
  fi
  hog=()
}
trap stop_hog EXIT INT TERM
for _ in $(seq $((2 * cores))); do
  sh -c 'while :; do :; done' &
  hog+=($!)
done
echo "CPU hog: ${#hog[@]} busy processes on $cores cores"

start=$(date +%s)
status=0
# shellcheck disable=SC2086
ctest --preset "$preset" -L timing -j "$cores" --repeat "until-fail:$repeats" ${CTEST_ARGS:-} || status=$?
echo "timing tests, ${repeats} runs each under load: $([ $status -eq 0 ] && echo passed || echo FAILED) in $(($(date +%s) - start)) s"
exit $status
