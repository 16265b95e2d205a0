#!/usr/bin/env bash
# The About box's cost: one tick (Google Benchmark, against the background
# copy alone), and the CPU the open box takes over 10 s against the same box
# with its timer stopped, both measured in this run. Under Xvfb when it is
# installed (with openbox, the desktop of the end-to-end tests), so that every
# frame also goes to an X server; else offscreen.
set -euo pipefail
if command -v Xvfb >/dev/null; then
  source "$(dirname "$0")/../tests/e2e/x11env.sh"
  x11_enter "$@"
  x11_start
  unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY
else
  export QT_QPA_PLATFORM=offscreen
fi
build=${1:-build}
exe=$build/bench/bench_about
seconds=10

"$exe" --benchmark_min_time=0.5 2>/dev/null | grep '^BM_'

run() {
  "$exe" --cpu "$seconds" "$1" 2>/dev/null
}
timer=$(run timer)
idle=$(run idle)
echo "$timer"
echo "$idle"
/usr/bin/python3 - "$timer" "$idle" <<'PY'
import sys
def parse(line):
    f = line.split()
    return float(f[2]), float(f[5])
tc, tw = parse(sys.argv[1])
ic, iw = parse(sys.argv[2])
t, i = 100 * tc / tw, 100 * ic / iw
print(f"About box open: {t:.2f}% of one core with the timer, {i:.2f}% without; "
      f"the credits cost {t - i:.2f}% (target < 2%)")
PY
