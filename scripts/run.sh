#!/usr/bin/env bash
# Builds the editor and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
# A desktop window needs a display: say so before building anything. Qt's
# own offscreen and minimal platforms need none.
case "${QT_QPA_PLATFORM:-}" in
  offscreen*|minimal*) ;;
  *)
    if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
      echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): run it in a desktop session, or try it headless with: xvfb-run -a bash scripts/run.sh (package xvfb)" >&2
      exit 1
    fi
    ;;
esac
bash scripts/setup.sh run
cmake --preset run
cmake --build --preset run -j"$(nproc)"
exec build/bin/kavro "$@"
