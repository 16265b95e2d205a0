#!/usr/bin/env bash
# A drop onto a value box of the real program under Xvfb + openbox: text
# dragged from another program onto a box, the focused one or another, is
# refused and the box keeps its value; a save dropped on the same place is
# taken by the window, which shows that the drags reach the box. Write then
# leaves the file as it was.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
source "$here/drag.sh"
x11_enter "$@"
exe=$1
x11_start
save=$X11_TMP/KAV01.SAV
cp "$here/../../resources/sample/KAV01.SAV" "$save"
cp "$save" "$X11_TMP/original"
x11_spawn pid "$exe" "$save"
x11_wait_window "$pid" カヴロ >/dev/null

# Runs Python with the AT-SPI helpers and the editor as `app`.
editor() { x11_atspi "$pid" "$@"; }

# The screen point at the centre of the box of that name.
centre() {
  editor "$1" <<'PY'
e = find(app, "text", sys.argv[2]).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
print(e.x + e.width // 2, e.y + e.height // 2)
PY
}

editor <<'PY'
first = find(app, "text", "乳房")
wait_for(lambda: text(first) == "35", "the save shown")
click(first)
wait_for(lambda: first.getState().contains(pyatspi.STATE_FOCUSED), "focus in 乳房")
PY
for name in 排泄 乳房; do
  read -r x y < <(centre "$name")
  before=$(editor "$name" <<<'print(text(find(app, "text", sys.argv[2])))')
  got=$(x11_drag "$x" "$y" --text 300)
  [[ "$got" == ignore ]] || { echo "the text drop onto $name was taken ($got)" >&2; exit 1; }
  after=$(editor "$name" <<<'print(text(find(app, "text", sys.argv[2])))')
  [[ "$after" == "$before" ]] || { echo "$name reads $after after the drop, not $before" >&2; exit 1; }
  echo "text drop onto $name refused"
done
got=$(x11_drag "$x" "$y" "file://$save")
[[ "$got" == copy ]] || { echo "a save dropped where the box is was not taken ($got)" >&2; exit 1; }
editor <<'PY'
click(find(app, "push button", "ファイル書き込み"))
ok_message(app, "データを書き換えました。")
PY
cmp "$X11_TMP/original" "$save"
echo "drop onto a box ok"
