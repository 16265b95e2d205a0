#!/usr/bin/env bash
# A drop onto a box in the real program under Xvfb + openbox: text dragged
# with the mouse from another program (which takes such a drop itself, to
# show that the drag works) is refused by the box, which keeps its value;
# Write then leaves the file as it was.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
source_exe=${KAVRO_DRAG_SOURCE:-$(dirname "$exe")/../tests/kavro_drag_source}
x11_start
cp "$here/../../resources/sample/KAV01.SAV" "$X11_TMP/KAV01.SAV"
cp "$X11_TMP/KAV01.SAV" "$X11_TMP/original"
x11_spawn pid "$exe"
x11_wait_window "$pid" カヴロ >/dev/null
x11_spawn dragger "$source_exe" 300
# Top left, clear of the editor, which is centred.
xdotool windowmove "$(x11_wait_window "$dragger")" 0 0
E2E_DIR=$here /usr/bin/python3 - "$pid" "$X11_TMP/KAV01.SAV" "$dragger" "$(cat "$X11_TMP/log.$dragger")" <<'PY'
import os, sys, time
sys.path.insert(0, os.environ["E2E_DIR"])
from atspi import *

pid, path, dragger, dragger_log = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
app = app_by_pid(pid)
open_through_dialog(app, pid, path)
helper = app_by_pid(dragger)
source = find(helper, "label", "source")
target = find(helper, "text", "target")


def centre(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x + e.width // 2, e.y + e.height // 2


def outcomes():
    with open(dragger_log) as f:
        return [line.strip() for line in f if line.strip() in ("dropped", "refused")]


def drag(onto):
    (sx, sy), (tx, ty) = centre(source), centre(onto)
    before = len(outcomes())
    xdo("mousemove", str(sx), str(sy))
    xdo("mousedown", "1")
    for i in range(1, 11):  # past the drag distance, then across
        xdo("mousemove", str(sx + i * 2), str(sy + i))
        time.sleep(0.01)
    for i in range(1, 11):
        xdo("mousemove", str(sx + (tx - sx) * i // 10), str(sy + (ty - sy) * i // 10))
        time.sleep(0.03)
    time.sleep(0.2)
    xdo("mouseup", "1")
    wait_for(lambda: len(outcomes()) > before, "the drag to end")
    return outcomes()[-1]


got = drag(target)
if got != "dropped" or text(target) != "300":
    fail("the drag itself does not work: %s, the target reads %r" % (got, text(target)))
print("the drag works")

first, box = find(app, "text", "乳房"), find(app, "text", "排泄")
click(first)
wait_for(lambda: first.getState().contains(pyatspi.STATE_FOCUSED), "focus in 乳房")
before = text(box)
for onto in (box, first):
    kept = text(onto)
    got = drag(onto)
    if got != "refused":
        fail("the drop onto %s was %s" % (onto.name, got))
    if text(onto) != kept:
        fail("%s reads %r after the drop" % (onto.name, text(onto)))
click(find(app, "push button", "ファイル書き込み"))
ok_message(app, "データを書き換えました。")
print("drops refused")
PY
cmp "$X11_TMP/original" "$X11_TMP/KAV01.SAV"
echo "drop ok"
