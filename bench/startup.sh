#!/usr/bin/env bash
# Start-up of the editor against a minimal Qt Widgets program (one empty
# window), side by side in one run, under Xvfb with openbox:
#   time: from exec to the first window mapped and viewable (median of 40,
#   the two programs alternating)
#   peak memory: maximum resident set (GNU time %M) of a run ended half a
#   second after its window showed (painted and settled), median of 9
# Prints ratios editor / minimal only.
# Usage: bench/startup.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
source "$here/../tests/e2e/x11env.sh"
x11_enter "$@"
kavro=$build/bin/kavro
minimal=$build/bench/minimal_window
for p in "$kavro" "$minimal"; do [[ -x "$p" ]] || { echo "no $p: build first" >&2; exit 2; }; done
[[ -x /usr/bin/time ]] || { echo "GNU time is not installed" >&2; exit 2; }
x11_start
# Neither program needs the accessibility bridge.
unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY

# Runs alternate between the two programs, so that a change in the machine's
# load during the run falls on both alike.
declare -a t_editor t_minimal
once() {  # wall time in microseconds of one start of $1 to its window
  local t0=$EPOCHREALTIME
  bash "$here/support/startup_once.sh" "$1"
  local t1=$EPOCHREALTIME
  echo $(( ${t1/./} - ${t0/./} ))
}
for _ in 1 2 3; do once "$kavro" >/dev/null; once "$minimal" >/dev/null; done   # warm-up
for _ in $(seq "${STARTUP_RUNS:-40}"); do
  t_editor+=("$(once "$kavro")")
  t_minimal+=("$(once "$minimal")")
done

peak() {  # peak RSS in KiB of one run of $1
  local out=$X11_TMP/time.out pid
  /usr/bin/time -f %M -o "$out" "$1" >/dev/null 2>&1 </dev/null &
  pid=$!
  local end=$((SECONDS + 20))
  # The program is the child of time.
  until x11_find_window "$(pgrep -P "$pid" | head -1)" >/dev/null 2>&1; do
    ((SECONDS < end)) || { echo "no window from $1" >&2; return 1; }
    sleep 0.01
  done
  sleep 0.5
  kill "$(pgrep -P "$pid")"
  wait "$pid" 2>/dev/null || true
  tail -1 "$out"
}
declare -a mem_editor mem_minimal
for _ in $(seq "${MEMORY_RUNS:-9}"); do
  mem_editor+=("$(peak "$kavro")")
  mem_minimal+=("$(peak "$minimal")")
done

[[ -n "${STARTUP_VERBOSE:-}" ]] && echo "us: editor ${t_editor[*]}; minimal ${t_minimal[*]}; KiB: editor ${mem_editor[*]}; minimal ${mem_minimal[*]}" >&2
/usr/bin/python3 - "${t_editor[*]}" "${t_minimal[*]}" "${mem_editor[*]}" "${mem_minimal[*]}" <<'PY'
import statistics, sys
te, tm, me, mm = (statistics.median(int(x) for x in a.split()) for a in sys.argv[1:5])
t = te / tm
print("start-up to window shown, median time ratio editor/minimal: %.2f (target <= 1.3)" % t)
print("peak memory ratio editor/minimal:                           %.2f (target <= 1.3)" % (me / mm))
PY
