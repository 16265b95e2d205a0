#!/usr/bin/env bash
# Help opens topic 1 of the help file beside the program (also when started
# through a link, as installed: the rule takes the program's own path); About
# opens the About box modally, and its OK closes it.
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
ok = find(about, "push button", "OK")
click(ok)
wait_for(lambda: active_window_of(pid) and not active_window_of(pid, "カヴロ"), "the About box to close")
print("about ok")
PY
echo "help and about ok"
