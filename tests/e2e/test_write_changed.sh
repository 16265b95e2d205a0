#!/usr/bin/env bash
# A save the game rewrites while the editor has it open, on the real program
# under Xvfb + openbox: Write asks before replacing it; No writes nothing and
# keeps the older backup; Yes backs up the game's save and writes the edit.
# A save whose mode or times alone changed (made read-only and writable
# again, touched), its bytes as written, is no change: Write asks nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
x11_start
cp "$here/../../resources/sample/KAV01.SAV" "$X11_TMP/KAV01.SAV"
printf 'an older backup' >"$X11_TMP/KAV01.BAK"
x11_open_save pid "$exe" "$X11_TMP/KAV01.SAV"
x11_atspi "$pid" "$X11_TMP/KAV01.SAV" <<'PY'
import os
path = sys.argv[2]
bak = path[:-4] + ".BAK"
write = find(app, "push button", "ファイル書き込み")
wait_for(lambda: write.getState().contains(pyatspi.STATE_ENABLED), "Write enabled")
set_box(find(app, "text", "乳房"), "77")
# The game saves meanwhile, as games do: a new file renamed over the save.
original = open(path, "rb").read()
newer = bytearray(original)
newer[1300] = 42
with open(path + ".new", "wb") as f:
    f.write(newer)
os.replace(path + ".new", path)
question = "ﾌｧｲﾙ %s は読み込んだ後に変更されています。上書きしますか？" % path


def asked():
    for alert in pyatspi.findAllDescendants(app, lambda a: a is not None and a.getRoleName() == "alert"):
        if showing(alert) and find_now(alert, "label", question) is not None:
            return alert
    return None


for answer in ("いいえ(N)", "はい(Y)"):
    click(write)
    alert = wait_for(asked, "the question whether to overwrite")
    press(find(alert, "push button", answer))
    if answer == "いいえ(N)":
        wait_for(lambda: asked() is None, "the question to close")
        assert open(path, "rb").read() == newer, "No wrote the save"
        assert open(bak, "rb").read() == b"an older backup", "No touched the backup"
    else:
        ok_message(app, "データを書き換えました。")
        assert open(bak, "rb").read() == newer, "the backup is not the game's save"
        saved = open(path, "rb").read()
        # Yes writes the editor's values: its image with the edit.
        assert saved[1224] == 77 and saved[1300] == original[1300], (saved[1224], saved[1300])

# The same bytes, only the mode and the times changed: written at once.
written = open(path, "rb").read()
mode = os.stat(path).st_mode & 0o7777
os.chmod(path, 0o444)
os.chmod(path, mode)
os.utime(path, (1_000_000_000, 1_000_000_000))
set_box(find(app, "text", "乳房"), "78")
click(write)
ok_message(app, "データを書き換えました。")
assert asked() is None, "asked about a save whose bytes did not change"
assert open(bak, "rb").read() == written, "the backup is not the save as written"
assert open(path, "rb").read()[1224] == 78, "the edit was not written"
print("ok")
PY
