#!/usr/bin/env bash
# The editor window under openbox at QT_SCALE_FACTOR 2 and 1.5 and with a
# 192-dpi X resource (Xft.dpi): the window's X geometry is the design size
# times the scale, the first start is centred, four starts in a row show it
# at the same device pixels and store the same logical bounds. Then a home
# taken from scale 1 to 2 and back, both windows: whatever fits opens wholly
# on the screen; the same for a place stored on a larger screen. A place
# beyond the (now smaller) logical screen is centred.
# Sizes come from X (xwininfo): AT-SPI reports logical pixels.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
screen_w=1280 screen_h=1024
X11_SCREEN=${screen_w}x$screen_h x11_start
reg=$XDG_CONFIG_HOME/kavro/HKEY_LOCAL_MACHINE.reg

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

# Wholly on the screen: outer device bounds "x y w h" inside it.
on_screen() {
  local x y w h
  read -r x y w h <<<"$1"
  ((x >= 0 && y >= 0 && x + w <= screen_w && y + h <= screen_h))
}

# A home taken from scale 1 to scale 2 and back. At scale 1 the first start
# is centred; at scale 2 (a 640 x 512 logical screen) that place would leave
# the window mostly off the screen: it opens wholly on it, moved as little as
# that takes (against the bottom right corner); back at scale 1 it opens
# where the scale 2 run left it.
rm -f "$reg"
(export QT_SCALE_FACTOR=1; cycle "scale 1")
(
  export QT_SCALE_FACTOR=2
  cycle "then scale 2"
  on_screen "$SHOWN" || fail "scale 2: not wholly on the screen: $SHOWN"
  read -r x y w h <<<"$SHOWN"
  near $((x + w)) "$screen_w" 2 && near $((y + h)) "$screen_h" 2 ||
    fail "scale 2: not moved just onto the screen: $SHOWN"
)
before=$(x11_stored_bounds "$reg")
(
  export QT_SCALE_FACTOR=1
  cycle "back at scale 1"
  on_screen "$SHOWN" || fail "back at scale 1: not wholly on the screen: $SHOWN"
  read -r x y _ _ <<<"$SHOWN"
  read -r sl st _ _ <<<"$before"
  ((x == sl && y == st)) || fail "back at scale 1: shown at $SHOWN, the scale 2 run stored $before"
)

# A place stored on a larger screen (its bottom right beyond this one's),
# at scale 1 and at scale 2: moved wholly onto the screen, its size kept.
for scale in 1 2; do
  (
    export QT_SCALE_FACTOR=$scale
    x11_store_bounds "$reg" $((screen_w / scale - 200)) $((screen_h / scale - 150)) 417 398
    cycle "from a larger screen at scale $scale"
    on_screen "$SHOWN" || fail "scale $scale: not wholly on the screen: $SHOWN"
    [[ "$STORED" == "$((screen_w / scale - 417)) $((screen_h / scale - 398)) 417 398" ]] ||
      fail "scale $scale: stored $STORED"
  )
done

# The About box the same way: stored at 500, 400 (on a 1280 x 1024 screen at
# scale 1, beyond the bottom right corner of the 640 x 512 one at scale 2),
# opened at scale 2 wholly on the screen.
(
  export QT_SCALE_FACTOR=2
  rm -f "$reg"
  printf 'REGEDIT4\n\n[SOFTWARE\\VAQ\\KAVRO_E\\Aboutman]\n"Top"=dword:%08x\n"Left"=dword:%08x\n"Width"=dword:%08x\n"Height"=dword:%08x\n\n' \
    400 500 346 327 >"$reg"
  x11_spawn pid "$exe"
  win=$(x11_wait_window "$pid" カヴロ) || fail "About at scale 2: no editor window"
  x11_atspi "$pid" <<<'press(find(app, "push button", "Ａｂｏｕｔ．．．"))' || fail "About at scale 2: no About button"
  about=$(x11_wait_window "$pid" "About...") || fail "About at scale 2: no About box"
  geo=$(x11_settled "$about") || fail "About at scale 2: did not settle"
  echo "About box at scale 2, stored at 500 400: shown at $geo"
  on_screen "$geo" || fail "About at scale 2: not wholly on the screen: $geo"
  read -r x y w h <<<"$geo"
  near $((x + w)) "$screen_w" 2 && near $((y + h)) "$screen_h" 2 || fail "About at scale 2: not moved just onto the screen"
  x11_close "$about" || fail "About at scale 2: the box did not close"
  x11_close "$win" "$pid" || fail "About at scale 2: the program did not end"
  x11_wait_gone "$pid" rc
)

# A place beyond the (smaller) logical screen at scale 2: centred.
export QT_SCALE_FACTOR=2
x11_store_bounds "$reg" 700 600 417 398
cycle "beyond the logical screen"
read -r x y w h <<<"$SHOWN"
near "$x" $(((screen_w - w) / 2)) 2 && near "$y" $(((screen_h - h) / 2)) 2 || fail "not centred: $SHOWN"
echo "ok: scale 2, 1.5 and Xft.dpi 192 without drift; a home from scale 1 opens wholly on the screen"
