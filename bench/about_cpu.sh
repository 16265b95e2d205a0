#!/usr/bin/env bash
# The About box's cost, with the accessibility bridge on (as a desktop with a
# screen reader runs it), under Xvfb with openbox when Xvfb is installed (so
# that every frame also goes to an X server), else offscreen:
#   one tick (Google Benchmark), against the background copy alone;
#   the CPU the open box takes (median of 3 runs of 8 s each), against the
#     same box with its timer stopped, one whose timer does nothing (what
#     waking up ten times a second costs) and one whose timer only repaints
#     a pixel of the view per tick, which is what any frame costs here, all
#     measured in this run;
#   instructions per tick under callgrind, painting and sending the frame
#     included, while all the credits are in view (from tick 155): the
#     difference between a short and a longer run, per tick.
set -euo pipefail
if command -v Xvfb >/dev/null; then
  source "$(dirname "$0")/../tests/e2e/x11env.sh"
  x11_enter "$@"
  x11_start
else
  export QT_QPA_PLATFORM=offscreen QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
fi
build=${1:-build}
exe=$build/bench/bench_about
seconds=${ABOUT_SECONDS:-8}

"$exe" --benchmark_min_time=0.5 2>/dev/null | grep '^BM_'

declare -a timer repaint idle wake
for _ in 1 2 3; do
  timer+=("$("$exe" --cpu "$seconds" timer 2>/dev/null)")
  repaint+=("$("$exe" --cpu "$seconds" repaint 2>/dev/null)")
  idle+=("$("$exe" --cpu "$seconds" idle 2>/dev/null)")
  wake+=("$("$exe" --cpu "$seconds" wake 2>/dev/null)")
done

ticks=() instructions=()
if command -v valgrind >/dev/null; then
  for s in 1 5; do
    log=$(mktemp)
    line=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$exe" --cpu "$s" timer 155 2>"$log")
    ticks+=("$(echo "$line" | awk '{print $NF}')")
    instructions+=("$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$log")")
    rm -f "$log"
  done
fi

/usr/bin/python3 - "${timer[@]}" "${repaint[@]}" "${idle[@]}" "${wake[@]}" "${ticks[*]}" "${instructions[*]}" <<'PY'
import statistics, sys
def share(line):
    f = line.split()
    return 100 * float(f[2]) / float(f[5])
runs = sys.argv[1:13]
t, r, i, w = (statistics.median(share(x) for x in runs[k:k + 3]) for k in (0, 3, 6, 9))
print(f"About box open: {t:.2f}% of one core (target <= 0.3%); "
      f"repainting one pixel per tick: {r:.2f}%; waking up per tick, nothing painted: {w:.2f}%; "
      f"timer stopped: {i:.2f}%")
print(f"  the credits cost {t - r:+.2f}% of one core over a frame of one pixel, "
      f"which costs {r - w:+.2f}% over waking up")
ticks, ins = (list(map(int, a.split())) for a in sys.argv[13:15])
if len(ticks) == 2 and len(ins) == 2 and ticks[1] > ticks[0]:
    print(f"instructions per tick, the frame painted and sent: "
          f"{(ins[1] - ins[0]) / (ticks[1] - ticks[0]) / 1e6:.3f} M (target <= 0.2 M)")
PY
