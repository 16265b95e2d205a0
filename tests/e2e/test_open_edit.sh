#!/usr/bin/env bash
# The real program under Xvfb + openbox: open the sample save through the file
# dialog, edit a box (the range check fires on Tab), change tab and back, and
# read the boxes through AT-SPI.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
x11_start
cp "$here/../../resources/sample/KAV01.SAV" "$X11_TMP/KAV01.SAV"
x11_open_save pid "$exe" "$X11_TMP/KAV01.SAV"
x11_atspi "$pid" "$X11_TMP/KAV01.SAV" <<'PY'
path = sys.argv[2]
box = find(app, "text", "乳房")
wait_for(lambda: text(box) == "35", "heroine 0 shown")
for name, want in [("技", "4"), ("調教レベル", "3")]:
    got = text(find(app, "text", name))
    if got != want:
        fail("%s reads %r, want %r" % (name, got, want))
status = find(app, "status bar")
wait_for(lambda: path in (status.name or "") or find_now(status, "label", path), "the path in the status bar")

# Out of range: the check fires on Tab and the box goes back to 0.
set_box(box, "101")
xdo("key", "Tab")
ok_message(app, "値が無効です。有効値は（0～100）です。")
wait_for(lambda: text(box) == "0", "box reset to 0")

set_box(box, "77")
click(find(app, "page tab", "ツバエ"))
wait_for(lambda: text(box) == "12", "heroine 2 shown")
click(find(app, "page tab", "ソヨネ"))
wait_for(lambda: text(box) == "77", "heroine 0 stored and shown again")
print("ok")
PY
