#!/usr/bin/env bash
# Measures the README test command as a cold CI run sees it: a fresh clone of one commit, an
# empty compiler cache, and only the given cores (default two: 0,1, so `nproc` says 2).  Run it
# on an otherwise idle machine.  Prints the wall time of each stage and the ten slowest compile
# and link steps of each build, and keeps the whole log.
#   scripts/measure-ci.sh [commit (default HEAD)] [cores (default 0,1)]
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
commit=$(git -C "$repo" rev-parse "${1:-HEAD}")
cores=${2:-0,1}
work=$(mktemp -d /tmp/measure-ci.XXXXXX)
git clone -q --no-checkout "$repo" "$work/src"
git -C "$work/src" checkout -q "$commit"
# The browser tests' driver is installed into the clone by the test command itself.
echo "measuring ${commit:0:7} on cores $cores in $work (log: $work/log)"
start=$SECONDS
status=0
(cd "$work/src" && taskset -c "$cores" env CCACHE_DIR="$work/ccache" CI=true bash .ci/run) >"$work/log" 2>&1 || status=$?
total=$((SECONDS - start))

echo
echo "| stage | wall |"
echo "|---|---|"
grep -E '^stage [^:]+: [0-9]+ s$' "$work/log" | sed -E 's/^stage ([^:]+): ([0-9]+) s$/| \1 | \2 s |/'
echo "| **total** (exit $status) | **$total s** |"
for build in asan tsan fuzz; do
  log="$work/src/build/$build/.ninja_log"
  [ -f "$log" ] || continue
  echo
  echo "$build: $(awk 'NR > 1' "$log" | wc -l) steps, $(awk 'NR > 1 { s += $2 - $1 } END { printf "%.0f", s / 1000 }' "$log") s summed; slowest:"
  awk 'NR > 1 { printf "%8.1f s  %s\n", ($2 - $1) / 1000, $4 }' "$log" | sort -rn | head -10
done
grep -E 'tests passed|tests failed' "$work/log" || true
exit "$status"
