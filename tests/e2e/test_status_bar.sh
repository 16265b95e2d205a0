#!/usr/bin/env bash
# The editor window resized and maximized under openbox, a save open: the
# status bar stays docked at the bottom of the window and spans its width;
# the buttons and the tabs stay at their design places. A save deep in a
# prefix is named whole on the bus and in the status bar's tooltip. Bounds from AT-SPI
# (logical pixels, scale 1 here, so the same as X's).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
x11_start
cp "$here/../../resources/sample/KAV01.SAV" "$X11_TMP/KAV01.SAV"
x11_spawn pid "$exe" "$X11_TMP/KAV01.SAV"
win=$(x11_wait_window "$pid" カヴロ)
x11_settled "$win" >/dev/null
x11_atspi "$pid" "$win" "$here" <<'PY'
win_id = sys.argv[2]
sys.path.insert(0, sys.argv[3])
from x11maximize import request_maximize

window = find(app, "frame", "カヴロ")
status = find(app, "status bar")
exit_button = find(app, "push button", "終了")
first_tab = find(app, "page tab", "ソヨネ")


def extents(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def relative(acc):
    wx, wy, _, _ = extents(window)
    x, y, w, h = extents(acc)
    return x - wx, y - wy, w, h


design = {"終了": relative(exit_button), "ソヨネ": relative(first_tab)}
if design["終了"][:2] != (264, 216):
    fail("終了 at %r, not at its design place" % (design["終了"],))


def docked():
    wx, wy, ww, wh = extents(window)
    sx, sy, sw, sh = extents(status)
    return sx == wx and sw == ww and sy + sh == wy + wh and sh > 0


def check(what, size):
    wait_for(lambda: extents(window)[2:] == size if size else extents(window)[2] > 411,
             "the window %s (now %r)" % (what, extents(window)[2:]))
    wait_for(docked, "the status bar docked at the bottom (%s): window %r, bar %r"
             % (what, extents(window), extents(status)))
    # Each part is read at another moment: only once the window holds still
    # do they belong together.
    settled(lambda: (extents(window), extents(status), extents(exit_button), extents(first_tab)),
            "the window %s" % what)
    if not docked():
        fail("%s: the status bar is not docked: window %r, bar %r" % (what, extents(window), extents(status)))
    now = {"終了": relative(exit_button), "ソヨネ": relative(first_tab)}
    if now != design:
        fail("%s: controls moved: %r, designed %r" % (what, now, design))
    print("%s: window %r, status bar %r" % (what, extents(window), extents(status)))


check("as designed", (411, 365))
xdo("windowsize", win_id, "600", "500")
check("at 600 x 500", (600, 500))
xdo("windowsize", win_id, "430", "380")
check("at 430 x 380", (430, 380))
request_maximize(int(win_id))
check("maximized", None)
PY
x11_close "$win" "$pid"
x11_wait_gone "$pid" >"$X11_TMP/rc"
[[ "$(cat "$X11_TMP/rc")" == 0 ]] || { echo "FAIL: the program ended with $(cat "$X11_TMP/rc")" >&2; exit 1; }
echo "ok: the status bar docked at every size"

# A save deep in a prefix: the bar shows both ends of its path with the
# middle left out (seen in the GUI tests: the bus has no text of a label);
# the bus and the tooltip name the whole path.
deep=$HOME/.local/share/Steam/steamapps/compatdata/1234567/pfx/drive_c/users/steamuser/Documents/KAVRO/SaveData
mkdir -p "$deep"
cp "$X11_TMP/KAV01.SAV" "$deep/KAV01.SAV"
x11_spawn pid "$exe" "$deep/KAV01.SAV"
win=$(x11_wait_window "$pid" カヴロ)
x11_atspi "$pid" "$deep/KAV01.SAV" <<'PY'
path = sys.argv[2]
status = find(app, "status bar")
label = find(status, "label", path)
# The tooltip over the bar: the whole path.
e = label.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
xdo("mousemove", str(e.x + e.width // 2), str(e.y + e.height // 2))
tip = wait_for(lambda: find_now(app, "tool tip"), "the tooltip over the status bar")
if tip.name != path:
    fail("the tooltip reads %r" % tip.name)
print("the bus and the tooltip name the whole path")
PY
x11_close "$win" "$pid"
x11_wait_gone "$pid" >/dev/null
echo "ok: a long path is whole on the bus and in the tooltip"
