#!/usr/bin/env bash
# Write through the real window: after an edit on the second tab, "ファイル
# 書き込み" leaves the old file as KAV01.BAK and the save differs from it only
# at the edited byte.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
x11_start
cp "$here/../../resources/sample/KAV01.SAV" "$X11_TMP/KAV01.SAV"
cp "$X11_TMP/KAV01.SAV" "$X11_TMP/original"
x11_open_save pid "$exe" "$X11_TMP/KAV01.SAV"
x11_atspi "$pid" "$X11_TMP/KAV01.SAV" <<'PY'
path = sys.argv[2]
write = find(app, "push button", "ファイル書き込み")
wait_for(lambda: write.getState().contains(pyatspi.STATE_ENABLED), "Write enabled")
click(find(app, "page tab", "ミフリ"))
box = find(app, "text", "自慰")
wait_for(lambda: text(box) == str(open(path, "rb").read()[1264 + 10]), "heroine 1 shown")
set_box(box, "99")
# The click takes the focus from the box (its check runs, 99 is in range)
# before the command.
click(write)
ok_message(app, "データを書き換えました。")
print("ok")
PY
# Outside the program: the backup is the old file; the save differs only at
# heroine 1 (base 1264) + 10.
cmp "$X11_TMP/original" "$X11_TMP/KAV01.BAK"
/usr/bin/python3 - "$X11_TMP/original" "$X11_TMP/KAV01.SAV" <<'PY'
import sys
old, new = (open(p, "rb").read() for p in sys.argv[1:3])
diff = [i for i in range(max(len(old), len(new))) if old[i:i + 1] != new[i:i + 1]]
assert len(old) == len(new), (len(old), len(new))
assert diff == [1274] and new[1274] == 99, (diff, new[1274:1275])
print("save differs only at 1274")
PY
