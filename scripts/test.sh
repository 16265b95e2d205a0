#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the plain build (unit, GUI
# and end-to-end tests), then the unit and GUI tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the registry text's
# fuzz target for about 30 s (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/setup.sh test

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKAVRO_SANITIZE=ON -DBUILD_TESTING=ON
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
ctest --test-dir build-asan -L 'unit|gui' --output-on-failure -j"$jobs"

FUZZ_JOBS=$jobs bash scripts/fuzz.sh
