#!/usr/bin/env bash
# Installs what is missing, builds with assertions on and runs every test in parallel,
# then runs the platform tests again under the address and undefined-behaviour sanitizers and
# the dispatch and foundation tests under the thread sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
# Compiler cache shared across clones of the repository (CI builds a fresh clone each time).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
ctest --preset debug -j "$jobs"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs" --target platform_tests
ctest --preset asan -j "$jobs" -L platform
# The thread sanitizer over the layers every thread goes through.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target platform_dispatch_tests platform_foundation_tests
ctest --preset tsan -j "$jobs" -L '^platform_(dispatch|foundation)_tests$'
