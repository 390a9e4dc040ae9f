#!/usr/bin/env bash
# Installs what is missing, builds the optimised configuration and starts the application
# on its embedded default (simulated accessories).  Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset release >/dev/null
cmake --build --preset release --target vetrix
exec build/release/bin/vetrix "$@"
