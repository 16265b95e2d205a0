#!/usr/bin/env bash
# The editor window's placement across five starts of the real program under
# Xvfb with openbox: the first start is centred; each close stores the outer
# bounds; later starts come back exactly there, without drifting by the frame.
# Usage: test_placement.sh <kavro binary>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$(realpath "$1")
x11_start
# Placement needs no accessibility bridge.
unset QT_ACCESSIBILITY QT_LINUX_ACCESSIBILITY_ALWAYS_ON
reg=$XDG_CONFIG_HOME/kavro/HKEY_LOCAL_MACHINE.reg
kavro=
fail() {
  echo "FAIL: $*" >&2
  [[ -n "$kavro" && -f $X11_TMP/log.$kavro ]] && sed 's/^/kavro: /' "$(cat "$X11_TMP/log.$kavro")" >&2
  [[ -f $reg ]] && sed 's/^/reg: /' "$reg" >&2
  exit 1
}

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
  local name=$1 expect=$2 before win geo now same after x y w h cx cy cw ch want_w rc
  before=$( [[ -f $reg ]] && stored || true)
  x11_spawn kavro "$exe"
  win=$(x11_wait_window "$kavro" カヴロ) || fail "$name: no window"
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
  x11_close "$win" "$kavro" || fail "$name: the program did not end on close"
  x11_wait_gone "$kavro" rc
  [[ "$rc" == 0 ]] || fail "$name: the program ended with status $rc"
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
