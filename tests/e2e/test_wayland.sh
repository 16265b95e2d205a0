#!/usr/bin/env bash
# The real program on Wayland, under a headless Weston, driven through AT-SPI
# actions only (a Wayland compositor takes no injected input):
#   1. started with a save on the command line, a value edited on the second
#      tab, Write, the About box opened and closed, Exit answered Yes: the
#      save differs from the old file at that byte only, the .BAK is the old
#      file, nothing was printed;
#   2. what the placement store holds: the size only (a Wayland client does
#      not know its place), a stored Top and Left left as they were, a stored
#      size restored unchanged over several starts;
#   3. a size kept at scale 1 opened at scale 2 (a 512 x 384 logical screen)
#      and back, and one kept on a larger screen: at most the screen's size,
#      so the whole window can be seen.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/waylandenv.sh"
x11_enter "$@"
exe=$1
wl_start
reg=$XDG_CONFIG_HOME/kavro/HKEY_LOCAL_MACHINE.reg
save=$HOME/KAVRO/KAV01.SAV
mkdir -p "$HOME/KAVRO"
cp "$here/../../resources/sample/KAV01.SAV" "$save"
cp "$save" "$X11_TMP/original"

fail() {
  echo "FAIL: $*" >&2
  [[ -f $reg ]] && sed 's/^/reg: /' "$reg" >&2
  exit 1
}

# The editor window's stored values as "name=value" lines, sorted.
stored() {
  /usr/bin/python3 - "$reg" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
section = re.search(r"^\[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1\]\n(.*?)(?:\n\n|\Z)", text, re.M | re.S)
for line in sorted(section.group(1).splitlines() if section else []):
    m = re.fullmatch(r'"(\w+)"=dword:([0-9a-f]{8})', line)
    if m:
        v = int(m.group(2), 16)
        print("%s=%d" % (m.group(1), v - (1 << 32) if v >= 1 << 31 else v))
    else:
        print(line)
PY
}

# Python helpers for the scripts that drive the program: AT-SPI actions only.
cat >"$X11_TMP/wlflow.py" <<'PY'
from atspi import *


def set_text(box, value):
    """Replaces the text of a box. (Without a seat no window of the compositor
    is ever active, so nothing has the keyboard focus: no box is left, and
    Write takes the boxes as they read.)"""
    box.queryEditableText().setTextContents(value)
    wait_for(lambda: text(box) == value, "%s to read %s" % (box.name, value))


def exit_program(app):
    press(find(app, "push button", "終了"))
    alert = find(app, "alert", "終了")
    find(alert, "label", "作業を終了しますか？")
    press(find(alert, "push button", "はい(Y)"))
PY

# One run of the program with the arguments given, driven by the Python on
# stdin (sys.argv: the pid, then those arguments; x11_atspi's and wlflow's
# names at hand). The program must end with status 0 and print nothing.
run() {
  local pid log rc
  x11_spawn pid "$exe" "$@"
  log=$(cat "$X11_TMP/log.$pid")
  { echo "from wlflow import *"; cat; } | PYTHONPATH=$X11_TMP x11_atspi "$pid" "$@" ||
    { cat "$log" >&2; fail "the script failed"; }
  x11_wait_gone "$pid" rc || fail "the program did not end"
  [[ "$rc" == 0 ]] || { cat "$log" >&2; fail "the program ended with status $rc"; }
  [[ ! -s "$log" ]] || { sed 's/^/kavro: /' "$log" >&2; fail "the program printed something"; }
}

# 1. The main flow.
run "$save" <<'PY'
path = sys.argv[2]
data = open(path, "rb").read()
box = find(app, "text", "乳房")
wait_for(lambda: text(box) == str(data[1224]), "heroine 0 shown from the file named")
status = find(app, "status bar")
wait_for(lambda: path in (status.name or "") or find_now(status, "label", path), "the path in the status bar")
press(find(app, "page tab", "ミフリ"))
box = find(app, "text", "自慰")
wait_for(lambda: text(box) == str(data[1264 + 10]), "heroine 1 shown")
set_text(box, "99")
write = find(app, "push button", "ファイル書き込み")
wait_for(lambda: write.getState().contains(pyatspi.STATE_ENABLED), "Write enabled")
press(write)
ok_message(app, "データを書き換えました。")
# The About box, a second window, opens and closes as well.
press(find(app, "push button", "Ａｂｏｕｔ．．．"))
about = wait_for(lambda: pyatspi.findDescendant(
    app, lambda a: a is not None and a.name == "About..." and showing(a)), "the About box")
ok = find(about, "push button", "OK")
press(ok)
wait_for(lambda: not showing(ok), "the About box to close")
exit_program(app)
print("main flow: written, About shown, closed")
PY
cmp "$X11_TMP/original" "$HOME/KAVRO/KAV01.BAK" || fail "the .BAK is not the old file"
/usr/bin/python3 - "$X11_TMP/original" "$save" <<'PY' || fail "the save is not the old file with one byte changed"
import sys
old, new = (open(p, "rb").read() for p in sys.argv[1:3])
diff = [i for i in range(max(len(old), len(new))) if old[i:i + 1] != new[i:i + 1]]
assert len(old) == len(new), (len(old), len(new))
assert diff == [1274] and new[1274] == 99, (diff, new[1274:1275])
print("save differs only at 1274")
PY

# 2. The store. The first close wrote the outer size only; the frame (Qt's own
# title bar and border here) is that less the layout's client area.
first=$(stored)
grep -q '^Width=' <<<"$first" && grep -q '^Height=' <<<"$first" || fail "no size stored: $first"
grep -Eq '^(Top|Left)=' <<<"$first" && fail "a place was stored on Wayland: $first"
about=$(awk -v RS= '/\[SOFTWARE\\VAQ\\KAVRO_E\\Aboutman\]/' "$reg")
grep -q '^"Width"=dword:' <<<"$about" || fail "no size stored for the About box"
grep -Eq '^"(Top|Left)"=' <<<"$about" && fail "a place was stored for the About box on Wayland"
width=$(sed -n 's/^Width=//p' <<<"$first") height=$(sed -n 's/^Height=//p' <<<"$first")
frame_w=$((width - 411)) frame_h=$((height - 365))
((frame_w >= 0 && frame_h >= 0)) || fail "stored $width x $height is smaller than the layout"
echo "first close stored ${width} x ${height}"

# A home used on X11 before: its place stays for X11, its size is applied.
x11_store_bounds "$reg" 40 30 500 420
want=$(printf 'Height=420\nLeft=40\nTop=30\nWidth=500')
for start in 1 2 3; do
  run <<PY
client_w, client_h = $((500 - frame_w)), $((420 - frame_h))
win = find(app, "frame", "カヴロ")
def size():
    e = win.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    return e.width, e.height
wait_for(lambda: size() == (client_w, client_h), "the client area %d x %d (now %r)" % (client_w, client_h, size()))
exit_program(app)
PY
  [[ "$(stored)" == "$want" ]] || fail "start $start: the close stored $(stored | tr '\n' ' '), not $(tr '\n' ' ' <<<"$want")"
done

# 3. One start at the scale given ($1) with the size stored ($2 x $3): the
# client area must be the outer size wanted ($4 x $5) less the frame (the
# one measured above at scale 1; Qt's decoration is thinner at scale 2).
sized() {
  x11_store_bounds "$reg" 40 30 "$2" "$3"
  QT_SCALE_FACTOR=$1 run <<PY
outer_w, outer_h, frame_w, frame_h = $4, $5, $frame_w, $frame_h
win = find(app, "frame", "カヴロ")
def size():
    e = win.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    return e.width, e.height
def fits():
    w, h = size()
    return outer_w - frame_w <= w <= outer_w and outer_h - frame_h <= h <= outer_h
wait_for(fits, "the client area of an outer %d x %d (now %r)" % (outer_w, outer_h, size()))
exit_program(app)
PY
  echo "scale $1, stored $2 x $3: shown at $4 x $5"
}
sized 1 500 420 500 420
sized 2 500 420 500 384
sized 1 500 384 500 384
sized 1 1500 1000 1024 768
sized 2 1500 1000 512 384
echo "ok: main flow on Wayland; the place left untouched, the size kept over three starts, never beyond the screen"
