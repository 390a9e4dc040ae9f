#!/usr/bin/env bash
# Builds the fuzz targets (preset `fuzz`: clang with libFuzzer) and runs each for a while over
# its seed corpus in tests/fuzz/<target>/corpus.  Fails on the first crash, leak, sanitizer
# report, time-out or memory overrun; the input is kept in build/fuzz/findings/.  Inputs the
# fuzzer finds go to build/fuzz/corpus/<target>, not into the source tree.
#   scripts/fuzz.sh [seconds per target (default 8)] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-8}
shift || true
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# scripts/test.sh passes its debug-information flags on (line tables only in CI).
read -r -a debug_info <<<"${VETRIX_DEBUG_INFO:-}"
cmake --preset fuzz "${debug_info[@]}" >/dev/null
# Quiet unless the build fails, then its output says why.
build_log=$(mktemp)
cmake --build --preset fuzz -j "${VETRIX_JOBS:-$(nproc)}" >"$build_log" 2>&1 || { cat "$build_log"; rm -f "$build_log"; exit 1; }
rm -f "$build_log"
targets=("$@")
if ((${#targets[@]} == 0)); then
  for dir in tests/fuzz/*/corpus; do targets+=("$(basename "$(dirname "$dir")")"); done
fi
mkdir -p build/fuzz/findings
# One fuzzer a core at a time (each is a single process); every target runs its full time even
# when another has failed, and the failures are reported together at the end.
run_one() {
  local t=$1
  mkdir -p "build/fuzz/corpus/$t"
  if "build/fuzz/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=0 -artifact_prefix="build/fuzz/findings/$t-" \
      "build/fuzz/corpus/$t" "tests/fuzz/$t/corpus" 2>"build/fuzz/$t.log"; then
    echo "fuzz_$t: ${seconds}s, no fault"
  else
    tail -n 40 "build/fuzz/$t.log"
    echo "fuzz_$t found a fault: build/fuzz/findings/"
    return 1
  fi
}
parallel=${VETRIX_JOBS:-$(nproc)}
failed=0
running=0
for t in "${targets[@]}"; do
  if ((running >= parallel)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$t" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
