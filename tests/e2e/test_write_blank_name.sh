#!/usr/bin/env bash
# Saves whose names begin or end in a blank, beside a save of the name
# without it and that save's backup. "KAV01.SAV " opened through the file
# dialog: Write backs it up to "KAV01.BAK " and writes it. " KAV01.SAV", a
# relative name on the command line: Write backs it up to " KAV01.BAK" and
# writes it. KAV01.SAV and its KAV01.BAK stay as they were throughout.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
x11_start
mkdir "$X11_TMP/game"
cd "$X11_TMP/game"
cp "$here/../../resources/sample/KAV01.SAV" "KAV01.SAV "
cp "$here/../../resources/sample/KAV01.SAV" " KAV01.SAV"
cp "KAV01.SAV " ../original
head -c 2000 /dev/zero >KAV01.SAV
head -c 1500 /dev/urandom >KAV01.BAK
cp KAV01.SAV ../other
cp KAV01.BAK ../other.BAK

# Checks that the file of that name differs from the original only at 1226,
# which holds 77, and that its backup is the original.
written() {
  cmp ../original "$2"
  /usr/bin/python3 - ../original "$1" <<'PY'
import sys
old, new = (open(p, "rb").read() for p in sys.argv[1:3])
diff = [i for i in range(len(old)) if old[i] != new[i]]
assert len(old) == len(new) and diff == [1226] and new[1226] == 77, diff
PY
  cmp ../other KAV01.SAV
  cmp ../other.BAK KAV01.BAK
  echo "'$1' written, backed up to '$2'"
}

edit_and_write() {
  x11_atspi "$1" "$2" <<'PY'
path = sys.argv[2]
box = find(app, "text", "女陰")
wait_for(lambda: text(box) == str(open(path, "rb").read()[1226]), "the file with the blank shown")
set_box(box, "77")
click(find(app, "push button", "ファイル書き込み"))
ok_message(app, "データを書き換えました。")
PY
}

x11_open_save pid "$exe" "$X11_TMP/game/KAV01.SAV "
edit_and_write "$pid" "KAV01.SAV "
written "KAV01.SAV " "KAV01.BAK "
kill "$pid"
x11_wait_gone "$pid" >/dev/null || true

x11_spawn pid "$exe" " KAV01.SAV"
x11_wait_window "$pid" カヴロ >/dev/null
edit_and_write "$pid" " KAV01.SAV"
written " KAV01.SAV" " KAV01.BAK"
# No file but these six.
[[ $(find . -type f | wc -l) == 6 ]] || { ls -la >&2; exit 1; }
