#!/usr/bin/env bash
# Builds tessel and starts it on the bundled picture.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
install_missing "${BUILD_PACKAGES[@]}"
# A new tree is configured without tests and benchmarks (their packages may
# be missing); an existing one keeps the options it has.
if [ -f build/CMakeCache.txt ]; then
    cmake -S . -B build >/dev/null
else
    cmake -S . -B build -G Ninja -DTESSEL_TESTS=OFF -DTESSEL_BENCH=OFF >/dev/null
fi
cmake --build build --target tessel
exec build/tessel -file data/tessel.gif "$@"
