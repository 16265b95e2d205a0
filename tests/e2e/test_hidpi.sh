#!/usr/bin/env bash
# The editor window under openbox at QT_SCALE_FACTOR 2 and 1.5 and with a
# 192-dpi X resource (Xft.dpi): the window's X geometry is the design size
# times the scale, the first start is centred, four starts in a row show it
# at the same device pixels and store the same logical bounds. Then a home
# written at scale 1 started at scale 2: a place beyond the (now smaller)
# logical screen is centred, one whose title bar fell below it moves up.
# Sizes come from X (xwininfo): AT-SPI reports logical pixels.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
x11_start
reg=$XDG_CONFIG_HOME/kavro/HKEY_LOCAL_MACHINE.reg
screen_w=1024 screen_h=768

fail() {
  echo "FAIL: $*" >&2
  [[ -f $reg ]] && sed 's/^/reg: /' "$reg" >&2
  exit 1
}

# |$1 - $2| <= $3
near() { local d=$(($1 - $2)); ((d < 0)) && d=$((-d)); ((d <= $3)); }

# One start and close through the window manager; sets SHOWN (outer device
# bounds, settled), CLIENT (device size) and STORED (after the close).
cycle() {
  local name=$1 pid win geo rc
  x11_spawn pid "$exe"
  win=$(x11_wait_window "$pid" カヴロ) || fail "$name: no window"
  geo=$(x11_settled "$win") || fail "$name: the window did not settle ($geo)"
  SHOWN=$geo CLIENT=$(x11_client "$win")
  # Through the window manager (WM_DELETE_WINDOW), as the close box does.
  x11_close "$win" "$pid" || fail "$name: the program did not end on close"
  x11_wait_gone "$pid" rc
  ((rc == 0)) || fail "$name: the program ended with status $rc"
  STORED=$(x11_stored_bounds "$reg")
  echo "$name: shown at $SHOWN (client $CLIENT), stored $STORED"
}

# $1: a name; $2: the scale as a fraction "num/den"; the environment set.
check_scale() {
  local name=$1 num=${2%/*} den=${2#*/} first_shown first_stored i x y w h cw ch sl st sw sh
  rm -f "$reg"
  cycle "$name start 1"
  first_shown=$SHOWN first_stored=$STORED
  read -r x y w h <<<"$SHOWN"
  read -r cw ch <<<"$CLIENT"
  # The layout's 411 x 365, scaled (rounded either way).
  near "$cw" $((411 * num / den)) 1 && near "$ch" $((365 * num / den)) 1 ||
    fail "$name: client area $cw x $ch, not 411 x 365 scaled by $2"
  near "$x" $(((screen_w - w) / 2)) 2 && near "$y" $(((screen_h - h) / 2)) 2 ||
    fail "$name: not centred: $SHOWN"
  # Stored in logical pixels: the device bounds divided by the scale.
  read -r sl st sw sh <<<"$STORED"
  near $((sl * num / den)) "$x" 2 && near $((st * num / den)) "$y" 2 &&
    near $((sw * num / den)) "$w" 2 && near $((sh * num / den)) "$h" 2 ||
    fail "$name: stored $STORED is not $SHOWN in logical pixels"
  for i in 2 3 4; do
    cycle "$name start $i"
    [[ "$SHOWN" == "$first_shown" ]] || fail "$name start $i: shown at $SHOWN, start 1 at $first_shown"
    [[ "$STORED" == "$first_stored" ]] || fail "$name start $i: stored $STORED, start 1 $first_stored"
  done
}

(export QT_SCALE_FACTOR=2; check_scale "scale 2" 2/1)
(export QT_SCALE_FACTOR=1.5; check_scale "scale 1.5" 3/2)
echo "Xft.dpi: 192" | xrdb -merge
check_scale "Xft.dpi 192" 2/1
xrdb -remove

# A home from scale 1 (a 1024 x 768 screen is 512 x 384 at scale 2).
export QT_SCALE_FACTOR=2
x11_store_bounds "$reg" 560 370 417 398
cycle "beyond the logical screen"
# Centred; taller than the screen now, so its top at the top.
read -r x y w h <<<"$SHOWN"
near "$x" $(((screen_w - w) / 2)) 2 && ((y == 0)) || fail "not centred at the top: $SHOWN"
x11_store_bounds "$reg" 500 100 417 398
cycle "all but a sliver beyond the right edge"
# Moved left until enough of its title bar is on the screen to drag it by
# (the frame's 1-pixel border is half a logical pixel here).
[[ "$STORED" == "448 100 417 398" ]] || fail "stored $STORED, not 448 100 417 398"
read -r x y w h <<<"$SHOWN"
near "$x" 896 1 && near "$y" 200 1 || fail "shown at $SHOWN, not at 896 200"
echo "ok: scale 2, 1.5 and Xft.dpi 192 without drift; a home from scale 1 stays reachable"
