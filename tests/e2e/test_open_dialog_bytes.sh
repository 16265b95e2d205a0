#!/usr/bin/env bash
# The real open dialog under Xvfb + openbox, in a folder holding a save whose
# name is Shift-JIS bytes beside one whose name holds U+FFFD itself, both
# shown "KAV\uFFFDZ01.SAV": it lists both, each clicked row opens exactly its
# file, and the shown name typed opens neither and says so.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$(realpath "$1")
x11_start
game=$X11_TMP/game
mkdir -p "$game"
sample=$here/../../resources/sample/KAV01.SAV
# Each save with its own first value of ソヨネ (offset 1224): 11 and 22.
/usr/bin/python3 - "$sample" "$game" <<'PY'
import os, sys
data = bytearray(open(sys.argv[1], "rb").read())
for name, value in ((b"KAV\x83\x5a01.SAV", 11), ("KAV\ufffdZ01.SAV".encode(), 22)):
    data[1224] = value
    with open(os.path.join(os.fsencode(sys.argv[2]), name), "wb") as f:
        f.write(data)
PY
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$game"
x11_spawn pid "$exe"
cd - >/dev/null
x11_wait_window "$pid" カヴロ >/dev/null || fail "no window"
x11_atspi "$pid" <<'PY' || fail "the dialog script failed"
shown = "KAV\ufffdZ01.SAV"


def open_dialog():
    press(find(app, "push button", "ファイル読み込み"))
    wait_for(lambda: active_window_of(pid, "カヴロ"), "the open dialog to be active")
    return find(app, "dialog")


def rows(dialog):
    """The rows showing that name, in the view shown (details: table cells)."""
    for role in ("table cell", "list item"):
        found = [a for a in pyatspi.findAllDescendants(dialog, lambda a: a is not None and a.getRoleName() == role)
                 if a.name == shown and showing(a)]
        if found:
            return found
    return []


opened = set()
for which in (0, 1):
    dialog = open_dialog()
    wait_for(lambda: len(rows(dialog)) == 2, "both saves listed")
    click(rows(dialog)[which])
    wait_for(lambda: text(find(dialog, "text")) == shown or any(text(t) == shown for t in
             pyatspi.findAllDescendants(dialog, lambda a: a is not None and a.getRoleName() == "text")),
             "the row's name in the name field")
    xdo("key", "Return")
    wait_for(lambda: active_window_of(pid) and not active_window_of(pid, "カヴロ"), "the main window again")
    box = find(app, "text", "乳房")
    wait_for(lambda: text(box) in ("11", "22"), "a save opened")
    opened.add(text(box))
assert opened == {"11", "22"}, opened

# Typed, the shown name names both: neither opens, the dialog says so.
dialog = open_dialog()
wait_for(lambda: len(rows(dialog)) == 2, "both saves listed")
name = wait_for(lambda: focused_text(dialog), "the file name field to have the focus")
name.queryEditableText().setTextContents(shown)
wait_for(lambda: text(name) == shown, "the typed name")
xdo("key", "Return")
ok_message(app, "ﾌｧｲﾙ名 %s に当たるﾌｧｲﾙが複数あるため開けません。一覧から選んでください。" % shown)
wait_for(lambda: showing(dialog), "the dialog still up")
xdo("key", "Escape")
wait_for(lambda: active_window_of(pid) and not active_window_of(pid, "カヴロ"), "the main window again")
print("ok: both listed, each row its own file, the typed name refused")
PY
echo "ok"
