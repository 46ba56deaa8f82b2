#!/usr/bin/env bash
# Builds tessel and starts it on the bundled picture.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
install_missing "${BUILD_PACKAGES[@]}"
cmake -S . -B build -G Ninja -DTESSEL_TESTS=OFF -DTESSEL_BENCH=OFF >/dev/null
cmake --build build --target tessel
exec build/tessel -file data/tessel.gif "$@"
