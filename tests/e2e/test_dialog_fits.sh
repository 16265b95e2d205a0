#!/usr/bin/env bash
# The open dialog as a new player first meets it (no prefixes, no folder
# remembered, started in ~/KAVRO with a few saves, a home of a long name),
# under Xvfb + openbox on a 1280 x 800 screen (another size in X11_SCREEN),
# at QT_SCALE_FACTOR 1, 1.5 and 2 and with a 192-dpi X resource (Xft.dpi):
# - it reads whole: every place of the side panel drawn exactly as it is
#   drawn with all the room it wants, with no scroll bar; every row's type
#   and date as wide as their texts and within the list's view;
# - the dialog and a message box it shows are no larger than the screen with
#   their frames and lie wholly on it; after a shrink the dialog's bottom row
#   (the file type box, キャンセル) is within the screen.
# Window sizes come from X (device pixels), the controls' from the
# accessibility bus (Qt's logical pixels: device pixels over the scale).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
screen=${X11_SCREEN:-1280x800}
screen_w=${screen%x*} screen_h=${screen#*x}
X11_SCREEN=$screen x11_start
fail() { echo "FAIL: $*" >&2; exit 1; }

# A new player's home: Qt's side panel names it after its folder.
export HOME=$HOME/watanabe-sakurako
mkdir -p "$HOME/KAVRO"
for n in 01 02 03; do cp "$here/../../resources/sample/KAV01.SAV" "$HOME/KAVRO/KAV$n.SAV"; done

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

# $1: a name; $2: the scale. The editor started in ~/KAVRO, where its
# dialog then starts.
check() {
  local name=$1 scale=$2 pid win geo rc
  cd "$HOME/KAVRO"
  x11_spawn pid "$exe"
  cd - >/dev/null
  win=$(x11_wait_window "$pid" カヴロ) || fail "$name: no editor window"
  x11_atspi "$pid" <<<'press(find(app, "push button", "ファイル読み込み"))'
  geo=$(dialog_bounds "$pid" 開く)
  echo "$name: the open dialog at $geo"
  on_screen "$geo" || fail "$name: the open dialog is not wholly on the screen: $geo"
  x11_atspi "$pid" "$name" "$scale" "$X11_TMP" KAV01.SAV KAV02.SAV KAV03.SAV <<'PY'
import math
name, scale, tmp, saves = sys.argv[2], float(sys.argv[3]), sys.argv[4], sys.argv[5:]
dialog = find(app, "dialog")
split = find(dialog, "split pane")
panel = find(split, "list")
handle = find(split, "unknown")  # the splitter's handle
tree = find(dialog, "tree")
edit = wait_for(lambda: focused_text(dialog), "the file name field to have the focus")


def box(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def cells():
    """{save: (type cell, date cell)} of the details' rows."""
    t = tree.queryTable()
    heads = [t.getColumnHeader(c).name for c in range(t.nColumns)]
    wanted = [heads.index("タイプ"), heads.index("更新日")]
    rows = {}
    for r in range(t.nRows):
        rows[t.getAccessibleAt(r, 0).name] = [t.getAccessibleAt(r, c) for c in wanted]
    return rows


# Every save listed with its type and date (Qt's file-information thread
# gives them), then the layout held still: the header fits its columns to
# them on a later pass, and the side panel widens as its places come.
wait_for(lambda: all(s in cells() and all(c.name for c in cells()[s]) for s in saves),
         "the saves listed with their types and dates")
items = lambda: [i for i in panel if i is not None and i.getRoleName() == "list item"]
settled(lambda: (box(panel), box(tree), [box(i) for i in items()],
                 [box(c) for s in saves for c in cells()[s]]), "the dialog's layout")

cut = []


# A text's width as the dialog draws it in its font, measured in the name
# field, which uses the same font, and emptied again.
def drawn_width(t):
    edit.queryEditableText().setTextContents(t)
    wait_for(lambda: text(edit) == t, "the name field to hold " + t)
    x = edit.queryText()
    width = x.getRangeExtents(0, x.characterCount, pyatspi.DESKTOP_COORDS)[2]
    edit.queryEditableText().setTextContents("")
    return width


# The type and date: an item view draws a cell's text 3 px in from each of
# its sides (Qt's focus frame margin and one), else it cuts it short; and
# the cell lies within the list's view (a column scrolled out of it is not
# read either). A pixel is allowed for rounding at scale 1.5.
tx, _, tw, _ = box(tree)
widths = {}
for s in saves:
    for c in cells()[s]:
        x, _, w, _ = box(c)
        need = widths.setdefault(c.name, drawn_width(c.name)) + 2 * 3
        if w + 1 < need:
            cut.append("%s: %r in a cell %d wide, its text needs %d" % (s, c.name, w, need))
        if x < tx or x + w > tx + tw:
            cut.append("%s: %r at %d..%d, outside the list's view %d..%d" % (s, c.name, x, x + w, tx, tx + tw))


def grab(path):
    """The screen as rows of RGB bytes (device pixels)."""
    subprocess.run(["import", "-window", "root", "-depth", "8", path], check=True)
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:  # P6, width, height, maxval; "#" starts a comment
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    w, h = int(fields[1]), int(fields[2])
    assert fields[3] == b"255", fields
    at += 1
    return [data[at + y * w * 3:at + (y + 1) * w * 3] for y in range(h)]


def shot(path):
    """The screen once painting has settled: two equal grabs in a row."""
    last = None
    for _ in range(100):
        now = grab(path)
        if now == last:
            return now
        last = now
        time.sleep(0.05)
    fail("%s: the screen did not hold still" % name)


def device(v, inward):
    """A logical coordinate in device pixels, rounded into the area it bounds."""
    return math.ceil(v * scale) if inward > 0 else math.floor(v * scale)


# Away from the panel's rows, whose hover would light one up.
def mouse_off():
    x, y, w, h = box(find(dialog, "label", "ファイル名(N):"))
    xdo("mousemove", str(int((x + w / 2) * scale)), str(int((y + h / 2) * scale)))


# The side panel as opened, then with all the room it wants (its handle
# dragged far right): as drawn with room, every place's text ends inside
# the panel as opened, and the panel as opened shows exactly the same
# pixels there. A place cut short ("コンピュ…") draws otherwise, and a
# horizontal scroll bar too.
mouse_off()
narrow, rows = box(panel), [(i.name, box(i)) for i in items()]
before = shot(tmp + "/narrow.ppm")
hx, hy, hw, hh = box(handle)
x0, y0 = int((hx + hw / 2) * scale), int((hy + hh / 2) * scale)
xdo("mousemove", str(x0), str(y0), "mousedown", "1")
for step in range(1, 11):
    xdo("mousemove", str(x0 + int(step * 30 * scale)), str(y0))
    time.sleep(0.02)
xdo("mouseup", "1")
mouse_off()
wide = settled(lambda: box(panel), "the side panel's width after the drag")
if wide[2] < narrow[2] + 60:
    fail("%s: the side panel did not widen when dragged (%r, before %r)" % (name, wide, narrow))
after = shot(tmp + "/wide.ppm")

left, right = device(narrow[0] + 2, 1), device(narrow[0] + narrow[2] - 2, -1)
wide_right = device(wide[0] + wide[2] - 2, -1)
seen = set()
for place, (x, y, w, h) in rows:
    top, bottom = device(y, 1), device(y + h, -1)
    seen.update(range(top, bottom))
    band = after[top:bottom]
    mid = band[len(band) // 2]
    ground = mid[(wide_right - 1) * 3:wide_right * 3]  # the row's own ground, beyond its text
    ink = max((px for line in band for px in range(left, wide_right)
               if line[px * 3:px * 3 + 3] != ground), default=left)
    if ink >= wide_right - 1:
        fail("%s: place %r does not end even in a panel of %d px" % (name, place, wide[2]))
    if ink >= right:
        cut.append("place %r: drawn %d device px wide, the panel shows %d" % (place, ink - left + 1, right - left))
    elif any(before[r][left * 3:right * 3] != after[r][left * 3:right * 3] for r in range(top, bottom)):
        cut.append("place %r: drawn otherwise than with room (cut short)" % place)
rest = [r for r in range(device(narrow[1] + 2, 1), device(narrow[1] + narrow[3] - 2, -1)) if r not in seen]
if any(before[r][left * 3:right * 3] != after[r][left * 3:right * 3] for r in rest):
    cut.append("the side panel shows more than its places below them (a scroll bar)")
if cut:
    fail("%s: the dialog does not read whole:\n  %s" % (name, "\n  ".join(cut)))
print("%s: reads whole: places %s in %d px, types and dates %r" % (
    name, [t for t, _ in rows], narrow[2], sorted(widths.items())))
PY
  x11_atspi "$pid" "$screen_h" "$scale" <<'PY'
dialog = find(app, "dialog")
bottom = int(int(sys.argv[2]) / float(sys.argv[3]))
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

(export QT_SCALE_FACTOR=1; check "scale 1" 1)
(export QT_SCALE_FACTOR=1.5; check "scale 1.5" 1.5)
(export QT_SCALE_FACTOR=2; check "scale 2" 2)
echo "Xft.dpi: 192" | xrdb -merge
check "Xft.dpi 192" 2
xrdb -remove
echo "ok: on a $screen screen the open dialog reads whole and fits the screen at scale 1, 1.5 and 2"
