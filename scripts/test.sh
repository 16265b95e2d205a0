#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the house rules (no unit of
# the platform layer includes itself back, every relative link of the
# Markdown files leads somewhere, every tracked C++ file formatted,
# clang-tidy clean), the plain build (unit, GUI and end-to-end tests), then
# the unit and GUI tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the registry text's fuzz target for about
# 30 s (scripts/fuzz.sh). Build folders and options: CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/setup.sh test

python3 scripts/check-unit-cycles.py
python3 scripts/check-doc-links.py
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t sources < <(find app bench components platform settings tests -name '*.cpp' -o -name '*.h' | sort)
fi
clang-format --dry-run -Werror "${sources[@]}"
echo "format: ${#sources[@]} files as .clang-format has them"

cmake --preset dev
cmake --build --preset dev -j"$jobs"
# The project's own sources, with the compile commands of that build.
if ! run-clang-tidy -p build -j"$jobs" -quiet "^$PWD/(app|components|platform|settings)/.*\.cpp\$" \
    >build/clang-tidy.log 2>&1; then
  grep -E 'warning:|error:' -A3 build/clang-tidy.log >&2 || cat build/clang-tidy.log >&2
  echo "clang-tidy: findings above (whole output in build/clang-tidy.log)" >&2
  exit 1
fi
echo "clang-tidy: no findings"
ctest --preset dev -j"$jobs"

cmake --preset asan
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"

FUZZ_JOBS=$jobs bash scripts/fuzz.sh
