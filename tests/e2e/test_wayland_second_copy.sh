#!/usr/bin/env bash
# One copy at a time on Wayland, under a headless Weston, driven through
# AT-SPI: a second copy that names a save hands it to the first and ends with
# 0 showing nothing, and the first opens it, each time; a second copy without
# a file says "すでに起動しています". (A headless Weston has no seat, so no
# box holds the focus: the leave-a-box check is tested on X11. Weston 10
# offers no xdg-activation, so the token's use is not seen here:
# test_wayland_activation.sh sees it under KWin.)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/waylandenv.sh"
x11_enter "$@"
exe=$1
wl_start
mkdir -p "$HOME/KAVRO"
cp "$here/../../resources/sample/KAV01.SAV" "$HOME/KAVRO/KAV01.SAV"
cp "$here/../../resources/sample/KAV01.SAV" "$HOME/KAVRO/KAV02.SAV"
x11_spawn first "$exe"
x11_atspi "$first" <<<'find(app, "push button", "ファイル読み込み")'

hand_over() {
  local pid rc=0
  XDG_ACTIVATION_TOKEN=kavro-test-token "$exe" "$1" >"$X11_TMP/handover.log" 2>&1 &
  pid=$!
  for _ in $(seq 250); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
  if kill -0 "$pid" 2>/dev/null; then kill "$pid"; echo "FAIL: the copy handing over $1 did not end" >&2; exit 1; fi
  wait "$pid" || rc=$?
  [[ "$rc" == 0 && ! -s "$X11_TMP/handover.log" ]] ||
    { echo "FAIL: the copy handing over $1 ended with $rc" >&2; cat "$X11_TMP/handover.log" >&2; exit 1; }
}

hand_over "$HOME/KAVRO/KAV01.SAV"
x11_atspi "$first" "$HOME/KAVRO/KAV01.SAV" <<'PY'
status = find(app, "status bar")
wait_for(lambda: sys.argv[2] in (status.name or "") or find_now(status, "label", sys.argv[2]), "the save shown")
box = find(app, "text", "乳房")
wait_for(lambda: text(box) == "35", "the save's value")
PY
echo "a save handed over opens in the running copy"
hand_over "$HOME/KAVRO/KAV02.SAV"
x11_atspi "$first" "$HOME/KAVRO/KAV02.SAV" <<'PY'
status = find(app, "status bar")
wait_for(lambda: sys.argv[2] in (status.name or "") or find_now(status, "label", sys.argv[2]), "the next save shown")
PY
echo "and the next one"

x11_spawn second "$exe"
x11_atspi "$second" <<<'ok_message(app, "すでに起動しています")'
x11_wait_gone "$second" rc
[[ "$rc" == 0 ]] || { echo "FAIL: the second copy ended with $rc" >&2; exit 1; }
kill -0 "$first" || { echo "FAIL: the first copy ended" >&2; exit 1; }
echo "ok: hand-over on Wayland"
