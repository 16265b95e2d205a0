#!/usr/bin/env bash
# The editor window's placement across five starts of the real program under
# Xvfb with openbox: the first start is centred; each close stores the outer
# bounds; later starts come back exactly there, without drifting by the frame.
# Usage: test_placement.sh <kavro binary>
set -euo pipefail
exe=$(realpath "$1")

# A session bus of its own, so that no dbus-daemon outlives the test, and a
# lock place of its own for the guard, so that no other copy refuses a start.
if [[ -z "${KAVRO_PLACEMENT_IN_SESSION:-}" ]]; then
  export KAVRO_PLACEMENT_IN_SESSION=1
  exec bash "$(dirname "$0")/../support/private-locks.sh" dbus-run-session -- bash "$0" "$exe"
fi

tmp=$(mktemp -d)
chmod 700 "$tmp"
export XDG_RUNTIME_DIR=$tmp XDG_CONFIG_HOME=$tmp/config HOME=$tmp QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY QT_ACCESSIBILITY QT_LINUX_ACCESSIBILITY_ALWAYS_ON
reg=$XDG_CONFIG_HOME/kavro/HKEY_LOCAL_MACHINE.reg
pids=()
kavro=
cleanup() {
  local rc=$?
  if [[ -n "$kavro" ]]; then kill "$kavro" 2>/dev/null || true; wait "$kavro" 2>/dev/null || true; fi
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
  exit "$rc"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [[ -f $tmp/kavro.log ]] && sed 's/^/kavro: /' "$tmp/kavro.log" >&2
  [[ -f $reg ]] && sed 's/^/reg: /' "$reg" >&2
  exit 1
}

# Xvfb on a display number of its choosing, then openbox.
exec 8>"$tmp/display"
Xvfb -displayfd 8 -screen 0 1024x768x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1000); do [[ -s $tmp/display ]] && break; sleep 0.01; done
[[ -s $tmp/display ]] || fail "Xvfb did not start"
export DISPLAY=:$(head -1 "$tmp/display")
openbox >"$tmp/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 1000); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.01
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "openbox did not start"

# The outer bounds "left top width height" of the client window $1: its
# client area from xwininfo widened by the frame openbox reports.
outer() {
  local info ext x y w h l r t b
  info=$(xwininfo -id "$1")
  x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
  w=$(awk '/Width:/ {print $2}' <<<"$info")
  h=$(awk '/Height:/ {print $2}' <<<"$info")
  ext=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
  IFS=, read -r l r t b <<<"$ext"
  [[ -n "$b" ]] || return 1
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}

# The client area "width height" of window $1.
client() {
  xwininfo -id "$1" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}'
}

# The stored "left top width height" of the editor window's key.
stored() {
  awk -v RS= '/\[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1\]/' "$reg" | awk -F= '
    /^"(Top|Left|Width|Height)"=dword:[0-9a-f]+$/ {
      name = $1; gsub(/"/, "", name); hex = substr($2, 7); v = 0
      for (i = 1; i <= length(hex); i++) v = v * 16 + index("0123456789abcdef", substr(hex, i, 1)) - 1
      if (v >= 2147483648) v -= 4294967296
      val[name] = v; n++
    }
    END { if (n == 4) print val["Left"], val["Top"], val["Width"], val["Height"] }'
}

# One start and close. $1 names it; $2 is the outer bounds the window must
# show at, or "centred" for the design size in the middle of the screen.
# Checks what the store held before and what the close left in it.
run_cycle() {
  local name=$1 expect=$2 before win geo now same after x y w h cx cy cw ch want_w
  before=$( [[ -f $reg ]] && stored || true)
  "$exe" >"$tmp/kavro.log" 2>&1 &
  kavro=$!
  win=
  for _ in $(seq 2000); do
    win=$(xdotool search --onlyvisible --pid "$kavro" --name 'カヴロ' 2>/dev/null | head -1 || true)
    [[ -n "$win" ]] && break
    sleep 0.01
  done
  [[ -n "$win" ]] || fail "$name: no window"
  # Settled: the frame is known and three readings 100 ms apart agree.
  geo= same=0
  for _ in $(seq 100); do
    now=$(outer "$win" || true)
    if [[ -n "$now" && "$now" == "$geo" ]]; then
      same=$((same + 1))
      ((same >= 2)) && break
    else
      same=0
    fi
    geo=$now
    sleep 0.1
  done
  ((same >= 2)) || fail "$name: the window did not settle ($geo)"
  echo "$name: shown at $geo (stored before: ${before:-none})"

  if [[ $expect == centred* ]]; then
    read -r x y w h <<<"$geo"
    cx=$(((1024 - w) / 2)) cy=$(((768 - h) / 2))
    ((x >= cx - 1 && x <= cx + 1 && y >= cy - 1 && y <= cy + 1)) ||
      fail "$name: not centred: $geo, centred would be at $cx $cy"
    # At the design size (the layout's client area, the frame around it),
    # or at the stored outer width given after "centred".
    read -r _ want_w <<<"$expect"
    read -r cw ch <<<"$(client "$win")"
    if [[ -n "$want_w" ]]; then
      ((w == want_w && ch == 365)) || fail "$name: outer width $w, client height $ch; wanted $want_w and 365"
    else
      [[ "$cw $ch" == "411 365" ]] || fail "$name: client area $cw $ch, not 411 365"
    fi
  else
    [[ "$geo" == "$expect" ]] || fail "$name: shown at $geo, expected $expect"
  fi
  shown=$geo

  # Close through the window manager (WM_DELETE_WINDOW): the close box asks nothing.
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers alt+F4
  for _ in $(seq 1000); do kill -0 "$kavro" 2>/dev/null || break; sleep 0.01; done
  kill -0 "$kavro" 2>/dev/null && fail "$name: the program did not end on close"
  wait "$kavro" || fail "$name: the program ended with status $?"
  kavro=
  after=$(stored)
  [[ "$after" == "$geo" ]] || fail "$name: stored '$after' on close, the window was at $geo"
}

# First start: nothing stored, centred; then four more starts in the same place.
[[ ! -e $reg ]] || fail "a store exists before the first start"
run_cycle "start 1" centred
first=$shown
for cycle in 2 3 4 5; do
  run_cycle "start $cycle" "$first"
done

# A placement elsewhere, of another size (left 40, top 30, 500 x 420):
# restored exactly, twice.
cat >"$reg" <<'REG'
REGEDIT4

[SOFTWARE\VAQ\KAVRO_E\UNIT1]
"Top"=dword:0000001e
"Left"=dword:00000028
"Width"=dword:000001f4
"Height"=dword:000001a4

REG
run_cycle "moved 1" "40 30 500 420"
run_cycle "moved 2" "40 30 500 420"
# Top, Left and Width stored, Height as a string: centred at the stored
# width and the design height. The close stores that; the next start keeps it.
cat >"$reg" <<'REG'
REGEDIT4

[SOFTWARE\VAQ\KAVRO_E\UNIT1]
"Top"=dword:0000001e
"Left"=dword:00000028
"Width"=dword:000001f4
"Height"="420"

REG
run_cycle "height as text" "centred 500"
run_cycle "after height as text" "$shown"
grep -q '^"Top"=dword:' "$reg" || fail "Top is not a dword"
echo "ok: five starts at $first, a stored placement kept"
