#!/usr/bin/env bash
# One copy at a time: a second copy started while the first runs shows
# "すでに起動しています", never a main window, and ends after OK; the first
# keeps running.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
x11_start
x11_spawn first "$exe"
x11_wait_window "$first" カヴロ >/dev/null
x11_spawn second "$exe"
x11_wait_window "$second" >/dev/null
if x11_find_window "$second" カヴロ >/dev/null; then echo "the second copy shows a main window" >&2; exit 1; fi
x11_atspi "$second" <<'PY'
if find_now(app, "filler", "カヴロ") or find_now(app, "frame", "カヴロ"):
    fail("the second copy has a main window")
ok_message(app, "すでに起動しています")
print("ok")
PY
x11_wait_gone "$second" rc
[[ "$rc" == 0 ]] || { echo "second copy ended with $rc" >&2; exit 1; }
kill -0 "$first" || { echo "the first copy ended" >&2; exit 1; }
x11_find_window "$first" カヴロ >/dev/null
echo "second copy refused"
