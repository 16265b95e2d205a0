#!/usr/bin/env bash
# On Wayland, under a headless Weston with a 1280 x 800 output at
# QT_SCALE_FACTOR=2 (640 x 400 in Qt's pixels): the open dialog, with the
# frame Qt draws around it (3 device pixels, 30 for the title strip), is no
# larger than the screen (without the program's fitting it is 626 x 412 and
# more). The compositor places it; its size is the program's. Measured in
# device pixels: the bus gives Qt's, times 2.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/waylandenv.sh"
x11_enter "$@"
exe=$1
WL_WIDTH=1280 WL_HEIGHT=800 wl_start
export QT_SCALE_FACTOR=2
x11_spawn pid "$exe"
x11_atspi "$pid" <<'PY' || { cat $(cat $X11_TMP/log.$pid) >&2; exit 1; }
press(find(app, "push button", "ファイル読み込み"))
dialog = find(app, "dialog")
def size():
    e = dialog.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    return e.width, e.height
wait_for(lambda: size()[0] > 100, "the dialog's size")
w, h = settled(size, "the dialog's size")
print("the open dialog: %d x %d, %d x %d device pixels with its frame" % (w, h, 2 * w + 6, 2 * h + 33))
if 2 * w + 6 > 1280 or 2 * h + 33 > 800:
    fail("the dialog with its frame is larger than the 1280 x 800 screen")
press(find(dialog, "push button", "キャンセル"))
PY
echo "ok: the open dialog fits the screen on Wayland"
