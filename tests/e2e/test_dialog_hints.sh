#!/usr/bin/env bash
# The About box and the message boxes on X11 are dialogs of the editor
# window: of type dialog, transient for it, and asking the window manager for
# neither a minimize nor a maximize button or function (Motif hints). Run
# under the window manager X11_WM:
#   - xfwm4 reads those hints: it offers neither minimize nor maximize;
#   - openbox (the default) offers no maximize, but keeps minimize for any
#     dialog whatever it asks (it does not let the hints remove buttons).
#     Being transient for the editor is what makes that harmless there:
#     minimizing the About box minimizes the editor with it, and bringing the
#     editor back brings the box back, so the editor is never left blocked by
#     a box nobody sees.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
x11_start
fail() { echo "FAIL: $*" >&2; exit 1; }

# $1 names the window, $2 its id, $3 the editor's id.
check_dialog() {
  local name=$1 wid=$2 main=$3 props motif funcs decor
  props=$(xprop -id "$wid" _NET_WM_WINDOW_TYPE WM_TRANSIENT_FOR _MOTIF_WM_HINTS _NET_WM_ALLOWED_ACTIONS)
  echo "$name: $props" | tr '\n' ' '; echo
  grep -q '_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG' <<<"$props" || fail "$name is not a dialog"
  [[ "$(sed -n 's/^WM_TRANSIENT_FOR(WINDOW): window id # //p' <<<"$props")" == "$(printf '0x%x' "$main")" ]] ||
    fail "$name is not transient for the editor window"
  motif=$(sed -n 's/^_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = //p' <<<"$props")
  IFS=', ' read -r _ funcs decor _ <<<"$motif"
  # Functions: 1 all, 8 minimize, 16 maximize; decorations: 1 all, 32 minimize, 64 maximize.
  (((funcs & 1) == 0 && (funcs & 8) == 0 && (funcs & 16) == 0)) || fail "$name asks for minimize or maximize ($motif)"
  (((decor & 1) == 0 && (decor & 32) == 0 && (decor & 64) == 0)) || fail "$name asks for their buttons ($motif)"
  grep -q '_NET_WM_ACTION_MAXIMIZE' <<<"$props" && fail "$name can be maximized"
  if [[ ${X11_WM:-openbox} != openbox ]] && grep -q '_NET_WM_ACTION_MINIMIZE' <<<"$props"; then
    fail "$name can be minimized"
  fi
  return 0
}

x11_spawn pid "$exe"
main=$(x11_wait_window "$pid" カヴロ)
x11_atspi "$pid" <<<'press(find(app, "push button", "Ａｂｏｕｔ．．．"))'
about=$(x11_wait_window "$pid" "About...")
check_dialog "the About box" "$about" "$main"
wm_state() { xprop -id "$1" WM_STATE | sed -n 's/.*window state: //p'; }
both_are() {
  local end=$((SECONDS + 10))
  until [[ "$(wm_state "$main") $(wm_state "$about")" == "$1 $1" ]]; do
    ((SECONDS < end)) || fail "the editor and the About box are not both $1: $(wm_state "$main") $(wm_state "$about")"
    sleep 0.1
  done
}
if [[ ${X11_WM:-openbox} == openbox ]]; then
  xdotool windowminimize "$about"
  both_are Iconic
  xdotool windowactivate "$main" 2>/dev/null || true
  both_are Normal
fi
x11_close "$about"
x11_atspi "$pid" <<<'press(find(app, "push button", "終了"))'
box=$(x11_wait_window "$pid" "終了")
check_dialog "the exit question" "$box" "$main"
x11_atspi "$pid" <<<'press(find(find(app, "alert", "終了"), "push button", "はい(Y)"))'
x11_wait_gone "$pid" >/dev/null
echo "ok (${X11_WM:-openbox}): the About box and the message boxes are dialogs without minimize and maximize"
