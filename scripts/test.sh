#!/usr/bin/env bash
# Installs what is missing, then builds and runs the tests three ways: every test under the
# address and undefined-behaviour sanitizers, the dispatch and foundation tests under the thread
# sanitizer, and last every test of the debug build (assertions on, benchmarks built), in parallel.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
# Compiler cache shared across clones of the repository (CI builds a fresh clone each time).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target platform_dispatch_tests platform_foundation_tests
ctest --preset tsan -j "$jobs"

cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
ctest --preset debug -j "$jobs"

# Fuzz targets (clang with libFuzzer): a short run of each over its corpus; a crash fails.
bash scripts/fuzz.sh 8
