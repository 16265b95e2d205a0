#!/usr/bin/env bash
# A save whose name ends in a blank, opened through the file dialog beside a
# file of the name without it: Write backs up the file it writes ("KAV01.SAV "
# to KAV01.BAK), writes that file, and leaves "KAV01.SAV" alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
x11_start
blank="$X11_TMP/KAV01.SAV "
cp "$here/../../resources/sample/KAV01.SAV" "$blank"
cp "$blank" "$X11_TMP/original"
head -c 2000 /dev/zero >"$X11_TMP/KAV01.SAV"
cp "$X11_TMP/KAV01.SAV" "$X11_TMP/other"
x11_open_save pid "$exe" "$blank"
x11_atspi "$pid" "$blank" <<'PY'
path = sys.argv[2]
box = find(app, "text", "女陰")
wait_for(lambda: text(box) == str(open(path, "rb").read()[1226]), "the file with the blank shown")
set_box(box, "77")
click(find(app, "push button", "ファイル書き込み"))
ok_message(app, "データを書き換えました。")
print("written")
PY
cmp "$X11_TMP/original" "$X11_TMP/KAV01.BAK"
cmp "$X11_TMP/other" "$X11_TMP/KAV01.SAV"
/usr/bin/python3 - "$X11_TMP/original" "$blank" <<'PY'
import sys
old, new = (open(p, "rb").read() for p in sys.argv[1:3])
diff = [i for i in range(len(old)) if old[i] != new[i]]
assert len(old) == len(new) and diff == [1226] and new[1226] == 77, diff
print("the file with the blank differs only at 1226")
PY
