#!/usr/bin/env bash
# Under Xvfb + openbox on a 1280 x 800 screen, at QT_SCALE_FACTOR=2 and with
# a 192-dpi X resource (Xft.dpi): the open dialog and a message box it shows
# are no larger than the screen with their frames and lie wholly on it;
# after a shrink the dialog's bottom row (the file type box, キャンセル) is
# within the screen. Sizes come from X (device pixels).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
screen_w=1280 screen_h=800
X11_SCREEN=${screen_w}x$screen_h x11_start
fail() { echo "FAIL: $*" >&2; exit 1; }

# The outer bounds of a window of pid other than the editor's, once settled.
dialog_bounds() {
  local pid=$1 title=$2 w end=$((SECONDS + X11_TIMEOUT))
  until w=$(x11_find_window "$pid" "$title"); do
    ((SECONDS < end)) || fail "no window '$title'"
    sleep 0.02
  done
  x11_settled "$w"
}

on_screen() {
  local x y w h
  read -r x y w h <<<"$1"
  ((x >= 0 && y >= 0 && x + w <= screen_w && y + h <= screen_h))
}

check() {
  local name=$1 pid win geo rc
  x11_spawn pid "$exe"
  win=$(x11_wait_window "$pid" カヴロ) || fail "$name: no editor window"
  x11_atspi "$pid" <<<'press(find(app, "push button", "ファイル読み込み"))'
  geo=$(dialog_bounds "$pid" 開く)
  echo "$name: the open dialog at $geo"
  on_screen "$geo" || fail "$name: the open dialog is not wholly on the screen: $geo"
  x11_atspi "$pid" "$screen_h" <<'PY'
dialog = find(app, "dialog")
scale = 2
bottom = int(sys.argv[2]) // scale
for role, name in (("push button", "キャンセル"), ("combo box", None)):
    def seen():
        acc = [a for a in pyatspi.findAllDescendants(dialog, lambda a: a is not None and a.getRoleName() == role
                                                     and (name is None or a.name == name)) if showing(a)]
        return acc[-1] if acc else None
    acc = wait_for(seen, "a %s %s in the dialog" % (role, name))
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if e.y + e.height > bottom:
        fail("%s %s ends at %d, below the screen's %d" % (role, name, e.y + e.height, bottom))
# A name that is not there: the dialog's own message box.
wait_for(lambda: focused_text(dialog), "the file name field to have the focus")
xdo("type", "--delay", "2", "KAV99.SAV")
xdo("key", "Return")
find(app, "alert")
PY
  geo=$(dialog_bounds "$pid" 開く)
  local box
  for box in $(xdotool search --onlyvisible --pid "$pid"); do
    [[ "$(xdotool getwindowname "$box")" == 開く ]] || continue
    geo=$(x11_settled "$box")
    on_screen "$geo" || fail "$name: a dialog window is not wholly on the screen: $geo"
  done
  echo "$name: its message box on the screen too"
  kill "$pid"
  x11_wait_gone "$pid" rc || true
}

(export QT_SCALE_FACTOR=2; check "scale 2")
echo "Xft.dpi: 192" | xrdb -merge
check "Xft.dpi 192"
xrdb -remove
echo "ok: the dialogs fit the screen at scale 2"
