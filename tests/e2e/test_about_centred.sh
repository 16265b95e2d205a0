#!/usr/bin/env bash
# A modal box is centred with its real frame, under Xvfb + openbox: the
# About box, with no place stored, opened by a click on its button, by the
# keyboard (Space on the focused button) and by an accessibility action,
# each on the first open of a run and on a later one: its outer rectangle,
# frame included, within 2 pixels of the screen's centre every time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
screen_w=1024 screen_h=768
x11_start
reg=$XDG_CONFIG_HOME/kavro/HKEY_LOCAL_MACHINE.reg
fail() {
  echo "FAIL: $*" >&2
  [[ -n "${pid:-}" && -f "$X11_TMP/log.$pid" ]] && cat "$(cat "$X11_TMP/log.$pid")" >&2
  exit 1
}
near() { local d=$(($1 - $2)); ((d < 0)) && d=$((-d)); ((d <= $3)); }

# The About box's window once it is shown, settled; prints its outer bounds.
about_bounds() {
  local w end=$((SECONDS + X11_TIMEOUT))
  until w=$(x11_find_window "$1" About...); do
    ((SECONDS < end)) || fail "no About box"
    sleep 0.02
  done
  x11_settled "$w"
}

for way in click key action; do
  rm -f "$reg"
  x11_spawn pid "$exe"
  win=$(x11_wait_window "$pid" カヴロ)
  x11_settled "$win" >/dev/null
  for open in first later; do
    x11_atspi "$pid" "$way" <<'PY'
button = find(app, "push button", "Ａｂｏｕｔ．．．")
way = sys.argv[2]
# The editor active again (a box just closed), so the click or key reaches it.
wait_for(lambda: active_window_of(pid) and xdo("getwindowname", active_window_of(pid)) == "カヴロ",
         "the editor window active")
if way == "click":
    click(button)
elif way == "key":
    button.queryComponent().grabFocus()
    wait_for(lambda: button.getState().contains(pyatspi.STATE_FOCUSED), "focus on the About button")
    xdo("key", "space")
else:
    press(button)
PY
    read -r x y w h <<<"$(about_bounds "$pid")"
    near "$x" $(((screen_w - w) / 2)) 2 && near "$y" $(((screen_h - h) / 2)) 2 ||
      fail "$way, $open open: the About box's outer rectangle $x $y $w $h is not centred"
    echo "$way, $open open: outer $x $y $w $h, centred"
    x11_atspi "$pid" <<'PY'
about = wait_for(lambda: next((w for role in ("dialog", "filler", "frame")
                               for w in [find_now(app, role, "About...")] if w is not None), None), "the About box")
press(find(about, "push button", "OK"))
wait_for(lambda: not showing(about), "the About box to close")
PY
    # A later open starts from no stored place again: the first close stored one.
    rm -f "$reg"
  done
  x11_close "$win" "$pid"
  x11_wait_gone "$pid" rc
  ((rc == 0)) || fail "the program ended with $rc"
done
echo "ok: the About box is centred with its frame"
