#!/usr/bin/env bash
# Builds the editor and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
cmake --preset run
cmake --build --preset run -j"$(nproc)"
exec build/bin/kavro "$@"
