#!/usr/bin/env bash
# Where the boxes open on Wayland, seen by a compositor that places a dialog
# by its parent (a headless KWin): the exit question, the About box and the
# open dialog each open over the editor, the editor having been moved away
# from the screen's centre first, so that "over the editor" is not "in the
# middle of the screen". The rectangles are the compositor's own (its
# windows' frames). A box made without the editor as its parent is placed
# by KWin as any new window, away from the editor, and fails here.
# (Weston 10 places every new window at a random place whatever its parent,
# so this cannot be seen there: test_wayland_dialogs.sh checks on Weston that
# each box names its parent.)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/kwinenv.sh"
x11_enter "$@"
exe=$1
kwin_start
fail() { echo "FAIL: $*" >&2; exit 1; }

# The rectangle "left top width height" of the window titled $1 once KWin
# has it and it holds still (three equal readings in a row).
placed() {
  local title=$1 now last= same=0 end=$((SECONDS + X11_TIMEOUT))
  while ((SECONDS < end)); do
    now=$(kwin_windows | awk -v t="$title" '{r = $1 " " $2 " " $3 " " $4; $1 = $2 = $3 = $4 = ""; sub(/^ +/, "")}
      $0 == t {print r; exit}')
    if [[ -n $now && $now == "$last" ]]; then
      ((++same >= 2)) && { echo "$now"; return 0; }
    else
      same=0
    fi
    last=$now
    sleep 0.1
  done
  echo "no settled window '$title' (last: ${last:-none}); KWin has:" >&2
  kwin_windows >&2
  return 1
}

x11_spawn pid "$exe"
x11_atspi "$pid" <<<'find(app, "push button", "終了")'
placed カヴロ >/dev/null
# Off the centre, along the top left: the screen's centre is outside it.
kwin_move カヴロ 20 40
end=$((SECONDS + X11_TIMEOUT))
until [[ $(placed カヴロ) == "20 40 "* ]]; do
  ((SECONDS < end)) || fail "the editor was not moved (it is at $(placed カヴロ))"
done
read -r ex ey ew eh <<<"$(placed カヴロ)"
(((ex + ew) < KWIN_WIDTH / 2 || (ey + eh) < KWIN_HEIGHT / 2)) ||
  fail "the editor ($ex $ey $ew $eh) covers the screen's centre: the check would not tell"

# The box titled $1 is over the editor: its centre inside the editor's
# rectangle.
over_editor() {
  local bx by bw bh cx cy
  read -r bx by bw bh <<<"$(placed "$1")"
  cx=$((bx + bw / 2)) cy=$((by + bh / 2))
  echo "$1: $bx $by $bw $bh, its centre ($cx, $cy); the editor: $ex $ey $ew $eh"
  ((cx >= ex && cx < ex + ew && cy >= ey && cy < ey + eh)) ||
    fail "$1 opened away from the editor"
}

x11_atspi "$pid" <<<'press(find(app, "push button", "終了")); find(app, "alert", "終了")'
over_editor 終了
x11_atspi "$pid" <<'PY'
alert = find(app, "alert", "終了")
press(find(alert, "push button", "いいえ(N)"))
wait_for(lambda: not showing(alert), "the exit question to close")
PY

x11_atspi "$pid" <<'PY'
press(find(app, "push button", "Ａｂｏｕｔ．．．"))
wait_for(lambda: pyatspi.findDescendant(
    app, lambda a: a is not None and a.name == "About..." and showing(a)), "the About box")
PY
over_editor About...
x11_atspi "$pid" <<'PY'
about = pyatspi.findDescendant(app, lambda a: a is not None and a.name == "About..." and showing(a))
press(find(about, "push button", "OK"))
wait_for(lambda: not showing(about), "the About box to close")
PY

x11_atspi "$pid" <<<'press(find(app, "push button", "ファイル読み込み")); find(app, "dialog", "開く")'
over_editor 開く
x11_atspi "$pid" <<'PY'
dialog = find(app, "dialog", "開く")
press(find(dialog, "push button", "キャンセル"))
wait_for(lambda: not showing(dialog), "the open dialog to close")
press(find(app, "push button", "終了"))
press(find(find(app, "alert", "終了"), "push button", "はい(Y)"))
PY
x11_wait_gone "$pid" rc || fail "the program did not end"
[[ "$rc" == 0 ]] || fail "the program ended with status $rc"
echo "ok: on a compositor that places a dialog by its parent, the boxes and the open dialog open over the editor"
