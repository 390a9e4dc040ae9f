#!/usr/bin/env bash
# Regenerates the screenshots of the main road in docs/screens (root menu, service-test screen
# before and after TCH001, settings, results) by running the screens' browser test against the
# program of the given preset (asan by default), which it builds first.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-asan}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target vetrix
mkdir -p docs/screens
VETRIX_TEST=1 node tests/browser/screens.test.mjs --program "build/$preset/bin/vetrix" --shots docs/screens
