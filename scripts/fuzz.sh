#!/usr/bin/env bash
# Builds the fuzz target of the registry text (clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs it for FUZZ_SECONDS (default 30) from
# the seed corpus in tests/fuzz/corpus/RegFile. Fails on any finding; the input
# that found it is left in build-fuzz/ (crash-*, timeout-*...).
# Without clang++ it says so and does nothing: scripts/setup.sh test installs it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
cxx=$(command -v clang++-14 || command -v clang++ || true)
if [[ -z "$cxx" ]]; then
  echo "fuzz: no clang++ on this machine: not run"
  exit 0
fi
cmake -S tests/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build build-fuzz -j"${FUZZ_JOBS:-8}"
# New inputs go to the first folder, kept between runs; the seeds are only read.
mkdir -p build-fuzz/corpus
build-fuzz/fuzz_RegFile -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/corpus tests/fuzz/corpus/RegFile \
  2>build-fuzz/fuzz.log || { tail -60 build-fuzz/fuzz.log >&2; echo "fuzz: finding, see build-fuzz/" >&2; exit 1; }
grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' build-fuzz/fuzz.log | sed 's/^/fuzz: /'
