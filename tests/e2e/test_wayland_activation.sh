#!/usr/bin/env bash
# A second start on Wayland brings the running copy's window forward where
# the compositor offers xdg-activation (a headless KWin). Each second start
# is made as a desktop's launcher makes it: from the launcher's own active
# window, with the activation token the compositor granted that window
# (kavro_launcher). The editor is first minimised, or left behind the
# launcher's window; after the start it is, in KWin's view, shown and the
# active window, and a save handed over is open in it. A token lost on the
# way (not passed on, not handed in) leaves the editor minimised or behind:
# KWin activates nothing without it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/kwinenv.sh"
x11_enter "$@"
exe=$1
launcher=${KAVRO_LAUNCHER:-$KAVRO_BINARY_DIR/tests/kavro_launcher}
kwin_start
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$HOME/KAVRO"
cp "$here/../../resources/sample/KAV01.SAV" "$HOME/KAVRO/KAV01.SAV"
cp "$here/../../resources/sample/KAV01.SAV" "$HOME/KAVRO/KAV02.SAV"

x11_spawn first "$exe"
x11_atspi "$first" <<<'find(app, "push button", "ファイル読み込み")'

# "MINIMISED ACTIVE" (true or false each) of the editor's window, as KWin
# has it.
editor_state() {
  _kwin_run "var l = workspace.clientList();
for (var i = 0; i < l.length; i++)
  if (l[i].pid == $first && l[i].normalWindow) say(l[i].minimized + \" \" + (workspace.activeClient == l[i]));"
}
editor_minimise() {
  _kwin_run "var l = workspace.clientList();
for (var i = 0; i < l.length; i++) if (l[i].pid == $first && l[i].normalWindow) l[i].minimized = true;" >/dev/null
  local end=$((SECONDS + X11_TIMEOUT))
  until [[ $(editor_state) == "true false" ]]; do
    ((SECONDS < end)) || fail "the editor was not minimised (KWin: $(editor_state))"
    sleep 0.1
  done
}
end=$((SECONDS + X11_TIMEOUT))
until [[ $(editor_state) == "false true" ]]; do
  ((SECONDS < end)) || fail "the editor never became the active window (KWin: $(editor_state))"
  sleep 0.1
done

# Starts the second copy through the launcher, with the given arguments,
# and waits for its end (answering its box when it starts without a file);
# the launcher's window stays up until launcher_done.
launch() {
  local log second rc= box=$(($# == 0))
  x11_spawn l "$launcher" "$exe" "$@"
  log=$(cat "$X11_TMP/log.$l")
  local end=$((SECONDS + X11_TIMEOUT))
  while [[ -z $rc ]]; do
    if ! kill -0 "$l" 2>/dev/null; then
      x11_wait_gone "$l" rc
      [[ $rc == 77 ]] && { echo "skipped: the compositor offers no xdg-activation" >&2; exit 77; }
      cat "$log" >&2
      fail "the launcher ended with $rc"
    fi
    ((SECONDS < end)) || fail "the launched copy ($*) did not end"
    if ((box)) && second=$(pgrep -P "$l" -x "$(basename "$exe")"); then
      x11_atspi "$second" <<<'ok_message(app, "すでに起動しています")'
      box=0
    fi
    rc=$(sed -n 's/^exit //p' "$log")
    sleep 0.05
  done
  [[ $rc == 0 ]] || { cat "$log" >&2; fail "the launched copy ($*) ended with $rc"; }
}
launcher_done() {
  kill "$l"
  x11_wait_gone "$l"
}

# The editor shown and active once the second start has ended, the
# launcher's window still up.
forward() {
  local end=$((SECONDS + X11_TIMEOUT)) state
  until state=$(editor_state) && [[ $state == "false true" ]]; do
    ((SECONDS < end)) || fail "after a second start ($1) the editor is not forward: minimised, active = $state"
    sleep 0.1
  done
  launcher_done
  echo "ok: $1"
}

shown() {
  x11_atspi "$first" "$1" <<'PY'
status = find(app, "status bar")
wait_for(lambda: sys.argv[2] in (status.name or "") or find_now(status, "label", sys.argv[2]), "the save shown")
PY
}

editor_minimise
launch
forward "no file, from minimised"

editor_minimise
launch "$HOME/KAVRO/KAV01.SAV"
forward "a file, from minimised"
shown "$HOME/KAVRO/KAV01.SAV"

# Not minimised: the launcher's new window is in front of it, and active.
launch "$HOME/KAVRO/KAV02.SAV"
forward "a file, from behind the launcher's window"
shown "$HOME/KAVRO/KAV02.SAV"
launch
forward "no file, from behind the launcher's window"
kill -0 "$first" || fail "the first copy ended"
echo "ok: a second start brings the editor forward on Wayland"
