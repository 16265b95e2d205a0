#!/usr/bin/env bash
# Screenshot of the About box at tick 81 (the title line at y = 129), under
# Xvfb with openbox: writes docs/about-tick81.png. Uses the About box driver
# of the benchmarks (bench/bench_about --show 81).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-docs/about-tick81.png}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_about >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

mkfifo "$work/in"
QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" "$build/bench/bench_about" --show 81 <"$work/in" >"$work/out" 2>/dev/null &
pids+=($!)
exec 3>"$work/in"
for _ in $(seq 100); do grep -q ready "$work/out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/out" || { echo "the About box did not come up" >&2; exit 1; }
id=$(xdotool search --sync --onlyvisible --name '^About\.\.\.$' | head -1)
sleep 0.5
mkdir -p "$(dirname "$out")"
import -frame -window "$id" "$out"
exec 3>&-
echo "wrote $out"
