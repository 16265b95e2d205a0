#!/usr/bin/env bash
# Makes docs/editor-empty.png and docs/editor-loaded.png (tab 0 with the
# sample save) of the real program under Xvfb with openbox, cropped to the
# window with its frame. Builds nothing: takes the program as $1, else
# build/bin/kavro.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tests/e2e/x11env.sh"
x11_enter "$@"
exe=$(realpath "${1:-$root/build/bin/kavro}")
[[ -x "$exe" ]] || { echo "no program at $exe (build first)" >&2; exit 1; }
x11_start
x11_spawn pid "$exe"
wid=$(x11_wait_window "$pid" カヴロ)

# The frame window openbox put around ours.
frame_of() { xwininfo -tree -id "$1" | awk '/Parent window id:/ {print $4}'; }
shoot() {
  # Two equal grabs in a row: painting has settled.
  local out=$1 prev= cur
  for _ in $(seq 100); do
    import -window "$(frame_of "$wid")" "$X11_TMP/shot.png"
    cur=$(md5sum <"$X11_TMP/shot.png")
    [[ "$cur" == "$prev" ]] && break
    prev=$cur
    sleep 0.05
  done
  cp "$X11_TMP/shot.png" "$out"
}
E2E_DIR=$root/tests/e2e /usr/bin/python3 - "$pid" <<'PY'
import os, sys
sys.path.insert(0, os.environ["E2E_DIR"])
from atspi import *
app = app_by_pid(int(sys.argv[1]))
find(app, "push button", "ファイル読み込み")
PY
shoot "$root/docs/editor-empty.png"
# Opening only reads the file.
E2E_DIR=$root/tests/e2e /usr/bin/python3 - "$pid" "$root/resources/sample/KAV01.SAV" <<'PY'
import os, sys
sys.path.insert(0, os.environ["E2E_DIR"])
from atspi import *
pid = int(sys.argv[1])
app = app_by_pid(pid)
open_through_dialog(app, pid, sys.argv[2])
box = find(app, "text", "乳房")
wait_for(lambda: text(box) == "35", "heroine 0 shown")
PY
# Keep the mouse off the buttons (no hover highlight in the picture).
xdotool mousemove 1000 750
shoot "$root/docs/editor-loaded.png"
echo "docs/editor-empty.png docs/editor-loaded.png written"
