#!/usr/bin/env bash
# The real program under Xvfb + openbox: open the sample save through the
# dialog, edit a box (the range check fires on Tab), change tab and back, and
# read the boxes through AT-SPI.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
x11_start
cp "$here/../../resources/sample/KAV01.SAV" "$X11_TMP/KAV01.SAV"
kavro_start "$exe"
x11_wait_window カヴロ >/dev/null
E2E_DIR=$here /usr/bin/python3 - "$KAVRO_PID" "$X11_TMP/KAV01.SAV" <<'PY'
import os, subprocess, sys
sys.path.insert(0, os.environ["E2E_DIR"])
import pyatspi
from atspi import app_by_pid, find, text, press, wait_for

pid, path = int(sys.argv[1]), sys.argv[2]
def xdo(*args): subprocess.run(["xdotool", *args], check=True)
def click(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdo("mousemove", str(e.x + e.width // 2), str(e.y + e.height // 2), "click", "1")

app = app_by_pid(pid)
press(find(app, "push button", "ファイル読み込み"))
wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "開く|Open"],
                                capture_output=True).returncode == 0, "the open dialog")
xdo("type", "--delay", "1", path)
xdo("key", "Return")
box = find(app, "text", "乳房")
wait_for(lambda: text(box) == "35", "heroine 0 shown")
assert text(find(app, "text", "技")) == "4", text(find(app, "text", "技"))
assert text(find(app, "text", "調教レベル")) == "3"

# Out of range: the check fires on Tab and the box goes back to 0.
click(box)
xdo("key", "ctrl+a"); xdo("type", "101"); xdo("key", "Tab")
alert = find(app, "alert", "入力確認")
press(find(alert, "push button", "OK"))
wait_for(lambda: text(box) == "0", "box reset to 0")

click(box)
xdo("key", "ctrl+a"); xdo("type", "77")
click(find(app, "page tab", "ツバエ"))
wait_for(lambda: text(box) == "12", "heroine 2 shown")
click(find(app, "page tab", "ソヨネ"))
wait_for(lambda: text(box) == "77", "heroine 0 stored and shown again")
print("ok")
PY
