#!/usr/bin/env bash
# Help opens topic 1 of the help file beside the program (also when started
# through a link, as installed: the rule takes the program's own path); About
# opens the About box modally, its frames go out without waiting for the X
# server, and its OK closes it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
x11_start
x11_spawn pid "$exe"
x11_wait_window "$pid" カヴロ >/dev/null
x11_atspi "$pid" <<'PY'
press(find(app, "push button", "Ｈｅｌｐ"))
wait_for(lambda: active_window_of(pid, "カヴロ"), "the help viewer")
help_window = active_window_of(pid, "カヴロ")
title = xdo("getwindowname", help_window)
if title != "カヴロの使い方 - ヘルプ":
    fail("help window titled %r" % title)
close_window(help_window, lambda: active_window_of(pid) and not active_window_of(pid, "カヴロ"),
             "the help viewer to close")
print("help ok")

press(find(app, "push button", "Ａｂｏｕｔ．．．"))
wait_for(lambda: active_window_of(pid, "カヴロ") and xdo("getwindowname", active_window_of(pid, "カヴロ")) == "About...",
         "the About box")
about = wait_for(lambda: next((w for role in ("dialog", "filler", "frame")
                               for w in [find_now(app, role, "About...")] if w is not None), None),
                 "the About box's accessible window")
print("about open")
PY

# While it is open the credits rise one pixel per tick of its timer, and
# each frame goes to the X server without a request that the server answers
# (Qt's X11 backing store makes one per frame, to wait until the server has
# read the last frame, when it shares the frame's memory with the server).
# Every thread of the program is traced until it has shown ten frames: the
# main thread wakes for the timer (a poll that times out) and writes its
# frames to the X connection, and no thread reads anything from that
# connection. The credits come into the view from below after about ten
# ticks; until then no frame changes, so the trace waits for the frames
# rather than for a time.
trace=$X11_TMP/about.trace
threads=()
for t in /proc/"$pid"/task/*; do threads+=(-p "${t##*/}"); done
strace -qq "${threads[@]}" -e trace=poll,writev,recvmsg,read -o "$trace" &
tracer=$!
x11_track "$tracer"
count() {
  ticks=$(grep -cE "^$pid +poll\(.* = 0 \(Timeout\)" "$trace" 2>/dev/null || true)
  xfd=$(sed -nE "s/^$pid +writev\(([0-9]+),.*/\1/p" "$trace" 2>/dev/null | head -1)
  writes=0 answers=0
  [[ -n "$xfd" ]] || return 0
  writes=$(grep -cE "^$pid +writev\($xfd," "$trace" 2>/dev/null || true)
  answers=$(grep -cE "^[0-9]+ +(recvmsg|read)\($xfd," "$trace" 2>/dev/null || true)
}
end=$((SECONDS + 30))
while count && ((ticks < 10 || writes < 10)) && ((SECONDS < end)); do sleep 0.1; done
kill -INT "$tracer" 2>/dev/null || true
wait "$tracer" 2>/dev/null || true
count
echo "about: $ticks ticks, $writes writes to the X server, $answers reads of its answers"
((ticks >= 10 && writes >= 10)) || { echo "FAIL: the About box did not animate ($ticks ticks, $writes writes)" >&2; exit 1; }
((answers <= 2)) || { echo "FAIL: the X server answered $answers times in $ticks frames of the About box" >&2; exit 1; }

x11_atspi "$pid" <<'PY'
about = wait_for(lambda: next((w for role in ("dialog", "filler", "frame")
                               for w in [find_now(app, role, "About...")] if w is not None), None),
                 "the About box's accessible window")
ok = find(about, "push button", "OK")
click(ok)
wait_for(lambda: active_window_of(pid) and not active_window_of(pid, "カヴロ"), "the About box to close")
print("about ok")
PY
echo "help and about ok"
