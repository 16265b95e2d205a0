#!/usr/bin/env bash
# Screenshot of the About box at tick 81 (the title line at y = 129), under
# Xvfb with openbox: writes docs/about-tick81.png. Uses the About box driver
# of the benchmarks (bench/bench_about --show 81).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tests/e2e/x11env.sh"
x11_enter "$@"
cd "$root"
build=${1:-build}
out=${2:-docs/about-tick81.png}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_about >/dev/null

x11_start
unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY
mkfifo "$X11_TMP/in"
"$build/bench/bench_about" --show 81 <"$X11_TMP/in" >"$X11_TMP/out" 2>/dev/null &
pid=$!
x11_track "$pid"
# Held open until the end: the driver closes the box when its input ends.
exec 3>"$X11_TMP/in"
x11_poll "the About box driver" grep -q ready "$X11_TMP/out"
id=$(x11_wait_window "$pid" About...)
mkdir -p "$(dirname "$out")"
x11_shoot "$out" "$id" -frame
exec 3>&-
echo "wrote $out"
