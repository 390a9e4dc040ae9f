#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libsqlite3-dev sqlite3 libarchive-dev libssl-dev libcurl4-openssl-dev libicu-dev nlohmann-json3-dev
  libplist-dev libplist++-dev libfmt-dev libcpp-httplib-dev libzbar-dev libqrencode-dev libpng-dev libjpeg-dev
  libavahi-client-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  chromium nodejs
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# npm comes with Node.js where Node.js is from its own packages; Debian's Node.js needs it apart.
if ! command -v npm >/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm
fi
# The browser tests' driver, as pinned in the lock file (it drives Debian's Chromium; it never
# downloads a browser of its own).
browser_tests="$(cd "$(dirname "$0")/../tests/browser" && pwd)"
pinned=$(node -p "require('$browser_tests/package-lock.json').packages['node_modules/playwright-core'].version")
installed=$(node -p "try { require('$browser_tests/node_modules/playwright-core/package.json').version } catch (e) { '' }")
if [ "$pinned" != "$installed" ]; then
  echo "Installing playwright-core $pinned for the browser tests"
  (cd "$browser_tests" && npm ci --no-audit --no-fund --ignore-scripts >/dev/null)
fi
