#!/usr/bin/env bash
# The saves' history through the real window (Xvfb + openbox): three Writes
# keep the save as it was before each (the first one the save before the
# editor ever wrote it), bytes exact, in one folder of the history; the
# first version, handed over as a file manager's double-click hands a file
# over (a second start naming it), shows as an older version of its save,
# and Write puts its bytes back into the save, the bytes it replaces going
# to the .BAK and into the history as its newest version.
# Under openbox on X11, or on Wayland (a headless Weston, driven through
# the accessibility bus alone: no input there) with HISTORY_ON=wayland.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ "${HISTORY_ON:-x11}" == wayland ]]; then
  source "$here/waylandenv.sh"
  x11_enter "$@"
  wl_start
else
  source "$here/x11env.sh"
  x11_enter "$@"
  x11_start
fi
exe=$(readlink -f "$1")
mkdir -p "$HOME/KAVRO"
save=$HOME/KAVRO/KAV01.SAV
cp "$here/../../resources/sample/KAV01.SAV" "$save"
cp "$save" "$X11_TMP/original"
history=$XDG_DATA_HOME/kavro/history
fail() { echo "FAIL: $*" >&2; exit 1; }

if [[ "${HISTORY_ON:-x11}" == wayland ]]; then
  x11_spawn pid "$exe" "$save"
else
  x11_open_save pid "$exe" "$save"
fi
x11_atspi "$pid" "$save" <<'PY'
import os
path = sys.argv[2]
wayland = os.environ.get("HISTORY_ON") == "wayland"
act = press if wayland else click
write = find(app, "push button", "ファイル書き込み")
wait_for(lambda: write.getState().contains(pyatspi.STATE_ENABLED), "Write enabled")
act(find(app, "page tab", "ミフリ"))
box = find(app, "text", "自慰")
wait_for(lambda: text(box) == str(open(path, "rb").read()[1264 + 10]), "heroine 1 shown")
for value in ("11", "22", "33"):
    if wayland:
        box.queryEditableText().setTextContents(value)
        wait_for(lambda: text(box) == value, "the box to read " + value)
    else:
        set_box(box, value)
    act(write)
    ok_message(app, "データを書き換えました。")
    wait_for(lambda: open(path, "rb").read()[1274] == int(value), "the save holds " + value)
print("ok")
PY

# One folder for the save, naming its full path; three versions: the
# original, then the save as each Write found it.
mapfile -t folders < <(find "$history" -mindepth 1 -maxdepth 1 -type d)
((${#folders[@]} == 1)) || fail "expected one history folder, found ${#folders[@]}: ${folders[*]}"
folder=${folders[0]}
[[ $(basename "$folder") == "KAV01.SAV "* ]] || fail "the folder is not named after the save: $folder"
[[ $(cat "$folder/PATH.TXT") == "$(readlink -f "$HOME/KAVRO")/KAV01.SAV" ]] || fail "PATH.TXT names $(cat "$folder/PATH.TXT")"
mapfile -t versions < <(find "$folder" -maxdepth 1 -name '2*.SAV' | sort)
((${#versions[@]} == 3)) || fail "expected three versions, found ${#versions[@]}"
cmp "$X11_TMP/original" "${versions[0]}" || fail "the first version is not the save before the first Write"
/usr/bin/python3 - "${versions[@]}" <<'PY'
import sys
held = [open(p, "rb").read()[1274] for p in sys.argv[1:]]
original = open(sys.argv[1], "rb").read()[1274]
assert held == [original, 11, 22], held
print("versions hold", held)
PY

# The first version, handed over by a second start as a double-click in the
# file manager does: it shows as an older version of the save; Write puts
# it back.
(cd "$X11_TMP" && exec "$exe" "${versions[0]}") >"$X11_TMP/handover.log" 2>&1 &
second=$!
x11_atspi "$pid" "$save" <<'PY'
path = sys.argv[2]
status = find(app, "status bar")
wait_for(lambda: (status.name or "").startswith("以前の版（"), "the status bar names an older version")
if "KAV01.SAV" not in status.name:
    fail("the status bar does not name the save: %r" % status.name)
press(find(app, "push button", "ファイル書き込み"))
ok_message(app, "データを書き換えました。")
print("ok")
PY
wait "$second" || fail "the second start ended with $?"
cmp "$X11_TMP/original" "$save" || fail "the save does not hold the first version's bytes"
mapfile -t after < <(find "$folder" -maxdepth 1 -name '2*.SAV' | sort)
((${#after[@]} == 4)) || fail "expected four versions after putting one back, found ${#after[@]}"
/usr/bin/python3 - "${after[-1]}" "$HOME/KAVRO/KAV01.BAK" <<'PY'
import sys
newest, backup = (open(p, "rb").read() for p in sys.argv[1:3])
assert newest == backup and newest[1274] == 33, (newest[1274], backup[1274])
print("the replaced save is the newest version and the backup")
PY
echo "ok"
