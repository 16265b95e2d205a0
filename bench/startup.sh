#!/usr/bin/env bash
# Start-up of the editor against the same window written directly in Qt
# Widgets (bench/plain_window.cpp: same widgets, faces, texts and icon), both
# empty and with a save named on the command line, side by side in one run,
# under Xvfb with openbox:
#   instructions: callgrind's count from exec to the first painted window and
#     the exit, the window closed once that paint is over by the same helper
#     loaded into both programs (support/close_after_paint.cpp); repeats
#     within 0.1 %
#   time: from exec to the first window mapped and viewable (median of 40,
#     the two programs alternating)
#   peak memory: maximum resident set (GNU time %M) of a run ended half a
#     second after its window showed (painted and settled), median of 9
# Prints ratios editor / plain Qt only.
# Usage: bench/startup.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
source "$here/../tests/e2e/x11env.sh"
x11_enter "$@"
kavro=$build/bin/kavro
plain=$build/bench/plain_window
closer=$build/bench/libclose_after_paint.so
for p in "$kavro" "$plain" "$closer"; do [[ -e "$p" ]] || { echo "no $p: build first" >&2; exit 2; }; done
[[ -x /usr/bin/time ]] || { echo "GNU time is not installed" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }
x11_start
# Neither program needs the accessibility bridge.
unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY
save=$X11_TMP/KAV01.SAV
cp "$here/../resources/sample/KAV01.SAV" "$save"

instructions() {  # callgrind's instruction count of one run of "$@"
  local out=$X11_TMP/callgrind.out log=$X11_TMP/callgrind.log
  LD_PRELOAD=$closer timeout 120 valgrind --tool=callgrind --callgrind-out-file="$out" "$@" \
    >/dev/null 2>"$log" </dev/null || { echo "callgrind of $* failed" >&2; cat "$log" >&2; return 1; }
  sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$log"
}
i_editor=$(instructions "$kavro")
i_plain=$(instructions "$plain")
i_editor_save=$(instructions "$kavro" "$save")
i_plain_save=$(instructions "$plain" "$save")

# Runs alternate between the two programs, so that a change in the machine's
# load during the run falls on both alike.
declare -a t_editor t_plain
once() {  # wall time in microseconds of one start of $1 to its window
  local t0=$EPOCHREALTIME
  bash "$here/support/startup_once.sh" "$1"
  local t1=$EPOCHREALTIME
  echo $(( ${t1/./} - ${t0/./} ))
}
for _ in 1 2 3; do once "$kavro" >/dev/null; once "$plain" >/dev/null; done   # warm-up
for _ in $(seq "${STARTUP_RUNS:-40}"); do
  t_editor+=("$(once "$kavro")")
  t_plain+=("$(once "$plain")")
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
declare -a mem_editor mem_plain
for _ in $(seq "${MEMORY_RUNS:-9}"); do
  mem_editor+=("$(peak "$kavro")")
  mem_plain+=("$(peak "$plain")")
done

if [[ -n "${STARTUP_VERBOSE:-}" ]]; then
  echo "instructions: editor $i_editor, with a save $i_editor_save; plain $i_plain, with a save $i_plain_save" >&2
  echo "us: editor ${t_editor[*]}; plain ${t_plain[*]}; KiB: editor ${mem_editor[*]}; plain ${mem_plain[*]}" >&2
fi
/usr/bin/python3 - "$i_editor" "$i_plain" "$i_editor_save" "$i_plain_save" \
  "${t_editor[*]}" "${t_plain[*]}" "${mem_editor[*]}" "${mem_plain[*]}" <<'PY'
import statistics, sys
ie, ip, ies, ips = (int(x) for x in sys.argv[1:5])
te, tp, me, mp = (statistics.median(int(x) for x in a.split()) for a in sys.argv[5:9])
print("start-up instructions to the first painted window, editor/plain Qt: %.3f (target <= 1.10)" % (ie / ip))
print("  the same with a save named on the command line:                  %.3f (target <= 1.20)" % (ies / ips))
print("peak memory, editor/plain Qt:                                      %.3f (target <= 1.05)" % (me / mp))
print("start-up to window shown, median wall time, editor/plain Qt:       %.2f" % (te / tp))
PY
