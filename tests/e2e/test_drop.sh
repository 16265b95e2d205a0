#!/usr/bin/env bash
# Drops onto the real window from another program (the test tool
# kavro_drag_source, driven with real pointer moves through xdotool, over
# the desktop's drag-and-drop protocol): two files, a web address and plain
# text are refused (the source sees the drag ignored) and change nothing;
# one save file is taken as a copy and opens as Open would open it; over a
# value not yet written, a drop asks first (No keeps it, Yes opens).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
source "$here/drag.sh"
x11_enter "$@"
exe=$1
x11_start
mkdir -p "$HOME/KAVRO"
cp "$here/../../resources/sample/KAV01.SAV" "$HOME/KAVRO/KAV01.SAV"
cp "$here/../../resources/sample/KAV01.SAV" "$HOME/KAVRO/KAV02.SAV"
save=$HOME/KAVRO/KAV01.SAV

x11_spawn pid "$exe"
win=$(x11_wait_window "$pid" カヴロ)

# A blank place of the editor's window: where the tabs lie, hidden until a
# save is open.
eval "$(xdotool getwindowgeometry --shell "$win")"
blank_x=$((X + 100)) blank_y=$((Y + 150))
drag() { x11_drag "$blank_x" "$blank_y" "$@"; }

# The editor's state through AT-SPI: "empty" or the boxes' values, and no
# message box open.
state() {
  x11_atspi "$pid" <<'PY'
stays(lambda: find_now(app, "alert") is not None, "a message box after the drop", 0.3)
if find_now(app, "alert") is not None:
    fail("a message box is open")
write = find(app, "push button", "ファイル書き込み")
if not write.getState().contains(pyatspi.STATE_ENABLED):
    print("empty")
else:
    print(" ".join(text(find_now(app, "text", n)) for n in ["乳房", "女陰", "調教レベル", "技"]))
PY
}

while IFS='|' read -r what args; do
  # shellcheck disable=SC2086  # the arguments are words
  got=$(drag $args)
  [[ "$got" == ignore ]] || { echo "$what: the drop was taken ($got)" >&2; exit 1; }
  [[ "$(state)" == empty ]] || { echo "$what: the editor changed" >&2; exit 1; }
  echo "$what refused"
done <<EOT
two files|file://$save file://$HOME/KAVRO/KAV02.SAV
a web address|https://example.org/KAV01.SAV
plain text|--text $save
EOT

got=$(drag "file://$save")
[[ "$got" == copy ]] || { echo "the save was not taken as a copy ($got)" >&2; exit 1; }
x11_atspi "$pid" "$save" <<'PY'
path = sys.argv[2]
box = find(app, "text", "乳房")
wait_for(lambda: text(box) == "35", "heroine 0 shown")
status = find(app, "status bar")
wait_for(lambda: path in (status.name or "") or find_now(status, "label", path), "the path in the status bar")
print("ok")
PY
[[ "$(state)" == "35 20 3 4" ]] || { echo "the dropped save's values are not shown" >&2; exit 1; }
[[ -f "$save" ]] || { echo "the dropped file is gone" >&2; exit 1; }
echo "drop ok"

# A value typed and not written: a drop asks first, over the editor brought
# to the front; No keeps the save, the value and the focus, Yes opens the file.
x11_atspi "$pid" <<'PY'
set_box(find(app, "text", "乳房"), "77")
PY
other=$HOME/KAVRO/KAV02.SAV
for answer in "いいえ(N)" "はい(Y)"; do
  got=$(drag "file://$other")
  [[ "$got" == copy ]] || { echo "the second save was not taken as a copy ($got)" >&2; exit 1; }
  x11_atspi "$pid" "$save" "$other" "$answer" <<'PY'
save, other, answer = sys.argv[2:5]
question = "書き込んでいない値があります。ファイル %s を開きますか？" % other
def look():
    for alert in pyatspi.findAllDescendants(app, lambda a: a is not None and a.getRoleName() == "alert"):
        if showing(alert) and find_now(alert, "label", question) is not None:
            return alert
    return None
alert = wait_for(look, "the question")
if alert.name != "読み込み確認":
    fail("the question's caption is %r" % alert.name)
wait_for(lambda: active_window_of(pid) is not None, "the editor's question active")
press(find(alert, "push button", answer))
wait_for(lambda: look() is None, "the question to close")
box = find(app, "text", "乳房")
status = find(app, "status bar")
def names(path):
    return path in (status.name or "") or find_now(status, "label", path) is not None
if answer.startswith("いいえ"):
    if stays(lambda: (text(box), names(save)), "the typed value and the shown save") != ("77", True):
        fail("the typed value or the shown save changed")
    wait_for(lambda: box.getState().contains(pyatspi.STATE_FOCUSED), "the focus back in the box")
else:
    wait_for(lambda: names(other), "the dropped save shown")
    wait_for(lambda: text(box) == "35", "its value")
PY
  echo "a drop over a value not written, answered $answer"
done
