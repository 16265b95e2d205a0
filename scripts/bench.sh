#!/usr/bin/env bash
# Runs the benchmarks. Every figure is a ratio to a baseline measured in the
# same run; nothing here passes or fails on an absolute time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh bench
cmake --preset dev >/dev/null
cmake --build --preset dev -j"$(nproc)"
for b in bench/*.sh; do
  [[ -e "$b" ]] || continue
  echo "== $b"
  bash "$b" build
done
