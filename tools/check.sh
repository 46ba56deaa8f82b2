#!/usr/bin/env bash
# Builds everything and runs every test: the plain build, the build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of each
# fuzz target on its seed corpus. FUZZ_SECONDS sets the fuzzing time.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

# Folders include only the folders below them.
bash tools/check_includes.sh

# The options are given in full: a tree configured otherwise before (play.sh
# configures build/ without tests) must not silently skip anything here.
cmake -S . -B build -G Ninja -DTESSEL_TESTS=ON -DTESSEL_BENCH=ON -DTESSEL_SANITIZE=OFF -DTESSEL_FUZZ=OFF >/dev/null
cmake --build build -j "$jobs"

cmake -S . -B build-san -G Ninja -DTESSEL_SANITIZE=ON -DTESSEL_TESTS=ON -DTESSEL_BENCH=OFF -DTESSEL_FUZZ=OFF >/dev/null
cmake --build build-san -j "$jobs"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTESSEL_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs"

# Fuzz targets: fuzz/<name>_fuzz.cpp, seeded from build-fuzz/corpus/<name>
# (made by tools/make_corpus.sh when present) and fuzz/corpus/<name>. They
# run side by side, so the gate's time does not grow with their number.
pids=()
names=()
for target in build-fuzz/fuzz/*_fuzz; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=build-fuzz/corpus/$name
    mkdir -p "$corpus"
    [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
    if [ -x tools/make_corpus.sh ]; then tools/make_corpus.sh "$name" "$corpus" build; fi
    echo "fuzzing $name for ${fuzz_seconds}s"
    "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" 2> "build-fuzz/$name.log" &
    pids+=($!)
    names+=("$name")
done
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || { echo "fuzz target ${names[$i]} failed:"; tail -n 60 "build-fuzz/${names[$i]}.log"; exit 1; }
done

(cd build-san && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest -j "$jobs" --output-on-failure --no-tests=error)
(cd build && ctest -j "$jobs" --output-on-failure --no-tests=error)
