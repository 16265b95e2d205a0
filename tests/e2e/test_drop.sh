#!/usr/bin/env bash
# Drops onto the real window from another program (the test tool
# kavro_drag_source, driven with real pointer moves through xdotool, over
# the desktop's drag-and-drop protocol): two files, a web address and plain
# text are refused (the source sees the drag ignored) and change nothing;
# one save file is taken as a copy and opens as Open would open it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
source_tool=${KAVRO_DRAG_SOURCE:?the drag tool}
x11_start
mkdir -p "$HOME/KAVRO"
cp "$here/../../resources/sample/KAV01.SAV" "$HOME/KAVRO/KAV01.SAV"
cp "$here/../../resources/sample/KAV01.SAV" "$HOME/KAVRO/KAV02.SAV"
save=$HOME/KAVRO/KAV01.SAV

x11_spawn pid "$exe"
win=$(x11_wait_window "$pid" カヴロ)

# Drags what the arguments say from the tool's window to a blank place of
# the editor's; prints the answer the tool saw.
drag() {
  local src from X Y WIDTH HEIGHT SCREEN WINDOW
  x11_spawn src "$source_tool" "$@"
  from=$(x11_wait_window "$src" "drag source")
  eval "$(xdotool getwindowgeometry --shell "$from")"
  local sx=$((X + 80)) sy=$((Y + 60))
  eval "$(xdotool getwindowgeometry --shell "$win")"
  local tx=$((X + 100)) ty=$((Y + 150)) i
  xdotool mousemove "$sx" "$sy" mousedown 1
  for i in $(seq 1 10); do
    xdotool mousemove $((sx + (tx - sx) * i / 10)) $((sy + (ty - sy) * i / 10))
    sleep 0.05
  done
  sleep 0.2
  xdotool mouseup 1
  local log end=$((SECONDS + X11_TIMEOUT))
  log=$(cat "$X11_TMP/log.$src")
  until grep -q '^drag result: ' "$log"; do
    ((SECONDS < end)) || { echo "the drag did not end" >&2; cat "$log" >&2; return 1; }
    sleep 0.02
  done
  sed -n 's/^drag result: //p' "$log"
}

# The editor's state through AT-SPI: "empty" or the boxes' values, and no
# message box open.
state() {
  E2E_DIR=$here /usr/bin/python3 - "$pid" <<'PY'
import os, sys, time
sys.path.insert(0, os.environ["E2E_DIR"])
from atspi import *

app = app_by_pid(int(sys.argv[1]))
time.sleep(0.3)  # a message box the drop would open has had time to appear
if find_now(app, "alert") is not None:
    fail("a message box is open")
write = find(app, "push button", "ファイル書き込み")
if not write.getState().contains(pyatspi.STATE_ENABLED):
    print("empty")
else:
    print(" ".join(text(find_now(app, "text", n)) for n in ["乳房", "女陰", "調教レベル", "技"]))
PY
}

while IFS='|' read -r what args; do
  # shellcheck disable=SC2086  # the arguments are words
  got=$(drag $args)
  [[ "$got" == ignore ]] || { echo "$what: the drop was taken ($got)" >&2; exit 1; }
  [[ "$(state)" == empty ]] || { echo "$what: the editor changed" >&2; exit 1; }
  echo "$what refused"
done <<EOT
two files|file://$save file://$HOME/KAVRO/KAV02.SAV
a web address|https://example.org/KAV01.SAV
plain text|--text $save
EOT

got=$(drag "file://$save")
[[ "$got" == copy ]] || { echo "the save was not taken as a copy ($got)" >&2; exit 1; }
E2E_DIR=$here /usr/bin/python3 - "$pid" "$save" <<'PY'
import os, sys
sys.path.insert(0, os.environ["E2E_DIR"])
from atspi import *

pid, path = int(sys.argv[1]), sys.argv[2]
app = app_by_pid(pid)
box = find(app, "text", "乳房")
wait_for(lambda: text(box) == "35", "heroine 0 shown")
status = find(app, "status bar")
wait_for(lambda: path in (status.name or "") or find_now(status, "label", path), "the path in the status bar")
print("ok")
PY
[[ "$(state)" == "35 20 3 4" ]] || { echo "the dropped save's values are not shown" >&2; exit 1; }
[[ -f "$save" ]] || { echo "the dropped file is gone" >&2; exit 1; }
echo "drop ok"
