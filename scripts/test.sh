#!/usr/bin/env bash
# Installs what is missing, then builds and runs the tests: every test under the address and
# undefined-behaviour sanitizers (a debug build with assertions, which also compiles the benchmark
# programs) and the browser tests, then the tests about threads, queues, locks and the clock (label
# `concurrency`) under the thread sanitizer, built from their own files and what they link.
# Each stage ends with a line "stage <name>: <seconds> s" (scripts/measure-ci.sh reads them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
# Compiler cache shared across clones of the repository (CI builds a fresh clone each time).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

# A CI run builds once from a clean checkout and nobody steps through it in a debugger: line
# tables only (-g1), which keep file and line in every sanitizer report and cut the compile time.
# Elsewhere the full debug information, set back explicitly for a tree that a CI-style run built.
debug_info=(-DCMAKE_C_FLAGS_DEBUG=-g -DCMAKE_CXX_FLAGS_DEBUG=-g)
if [[ -n "${CI:-}" ]]; then
  debug_info=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
fi
export VETRIX_DEBUG_INFO="${debug_info[*]}"

stage_start=$SECONDS
stage() { echo "stage $1: $((SECONDS - stage_start)) s"; stage_start=$SECONDS; }

cmake --preset asan "${debug_info[@]}" >/dev/null
cmake --build --preset asan -j "$jobs"
stage "asan build"
ctest --preset asan -j "$jobs"
stage "asan tests"

cmake --preset tsan "${debug_info[@]}" >/dev/null
cmake --build --preset tsan -j "$jobs"
stage "tsan build"
ctest --preset tsan -j "$jobs"
stage "tsan tests"

# Fuzz targets (clang with libFuzzer): a short run of each over its corpus; a crash fails.
bash scripts/fuzz.sh 8
stage "fuzz"
