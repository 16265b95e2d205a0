#!/usr/bin/env bash
# Saves whose names are Shift-JIS bytes (as an old Japanese archive unpacks
# on Linux), on the real program under Xvfb + openbox. A short file of such
# a name is refused with its name shown decoded, even beside a good save of
# another name; a save of such a name opens from the command line, shows its
# name decoded in the status bar, and Write backs it up to its own .BAK and
# writes it, no other file changing; another dropped on the window opens.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
source "$here/drag.sh"
x11_enter "$@"
exe=$1
x11_start
game=$X11_TMP/game
mkdir -p "$game"
sample=$here/../../resources/sample/KAV01.SAV
save=$game/$'\x83\x5a\x81\x5b\x83\x75'01.SAV          # セーブ01.SAV
backup=$game/$'\x83\x5a\x81\x5b\x83\x75'01.BAK
second=$game/$'\x83\x5a\x81\x5b\x83\x75'02.SAV
short=$game/$'\x92\x5a\x82\xa2'.SAV                  # 短い.SAV
cp "$sample" "$save"
cp "$sample" "$second"
printf 'x' >"$short"
cp "$sample" "$game/KAV01.SAV"
cp "$save" "$X11_TMP/original"
cp "$game/KAV01.SAV" "$X11_TMP/other"

# The name as it is shown: each byte that is not UTF-8 as U+FFFD.
shown() { /usr/bin/python3 -c 'import os, sys; print(os.fsencode(sys.argv[1]).decode("utf-8", "replace"))' "$1"; }

x11_spawn pid "$exe" "$short"
x11_wait_window "$pid" カヴロ >/dev/null
x11_atspi "$pid" "ファイル $(shown "$short") はセーブデータではありません（1359 バイトに足りません）" <<'PY'
ok_message(app, sys.argv[2])
write = find(app, "push button", "ファイル書き込み")
if stays(lambda: write.getState().contains(pyatspi.STATE_ENABLED), "ファイル書き込み", 0.3):
    fail("the short file was opened")
print("the short file refused")
PY
kill "$pid"
x11_wait_gone "$pid" >/dev/null || true

x11_spawn pid "$exe" "$save"
win=$(x11_wait_window "$pid" カヴロ)
x11_atspi "$pid" "$(shown "$save")" <<'PY'
path = sys.argv[2]
box = find(app, "text", "女陰")
wait_for(lambda: text(box) == "20", "the save shown")
status = find(app, "status bar")
wait_for(lambda: path in (status.name or "") or find_now(status, "label", path), "the decoded name in the status bar")
set_box(box, "77")
click(find(app, "push button", "ファイル書き込み"))
ok_message(app, "データを書き換えました。")
print("written")
PY
cmp "$X11_TMP/original" "$backup"
cmp "$X11_TMP/other" "$game/KAV01.SAV"
/usr/bin/python3 - "$X11_TMP/original" "$save" "$game" <<'PY'
import os, sys
old, new = (open(p, "rb").read() for p in sys.argv[1:3])
diff = [i for i in range(len(old)) if old[i] != new[i]]
assert len(old) == len(new) and diff == [1226] and new[1226] == 77, diff
names = sorted(os.listdir(os.fsencode(sys.argv[3])))
assert len(names) == 5, names  # the two saves, the short file, KAV01.SAV and the one backup
print("only the save and its backup changed")
PY

# A drop of the other save: its URL percent-encodes the bytes.
url=$(/usr/bin/python3 -c 'import os, sys, urllib.parse; print("file://" + urllib.parse.quote(os.fsencode(sys.argv[1])))' "$second")
eval "$(xdotool getwindowgeometry --shell "$win")"
got=$(x11_drag $((X + 100)) $((Y + 150)) "$url")
[[ "$got" == copy ]] || { echo "the dropped save was not taken ($got)" >&2; exit 1; }
x11_atspi "$pid" "$(shown "$second")" <<'PY'
path = sys.argv[2]
status = find(app, "status bar")
wait_for(lambda: path in (status.name or "") or find_now(status, "label", path), "the dropped save's name shown")
box = find(app, "text", "女陰")
wait_for(lambda: text(box) == "20", "the dropped save shown")
print("dropped save opened")
PY
echo "Shift-JIS names ok"
