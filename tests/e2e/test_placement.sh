#!/usr/bin/env bash
# The editor window's placement across five starts of the real program under
# Xvfb with openbox: the first start is centred; each close stores the outer
# bounds; later starts come back exactly there, without drifting by the frame.
# Then with a strip of 60 pixels kept free at the top (openbox's margins, as a
# panel keeps one): a window that fits the free area is moved wholly onto it,
# one taller than the area keeps its size with its title bar brought inside.
# Each run is traced (strace): a close that stores a placement flushes the
# store to disk twice (the new file, its folder) and renames once; a close
# after which the store would hold what it holds already does neither.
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

# One start and close. $1 names it; $2 is the outer bounds the window must
# show at, or "centred" for the design size in the middle of the screen; $3
# how many times the close flushes the store (fsync). Checks what the store
# held before and what the close left in it.
run_cycle() {
  local name=$1 expect=$2 fsyncs=$3 before win geo after x y w h cx cy cw ch want_w rc tracer trace synced renamed
  before=$( [[ -f $reg ]] && x11_stored_bounds "$reg" || true)
  trace=$X11_TMP/trace.$RANDOM
  x11_spawn tracer strace -qq -e trace=fsync,fdatasync,rename,renameat,renameat2 -o "$trace" "$exe"
  # The editor is the tracer's child that runs the program (strace forks
  # short-lived children of its own first, to probe the kernel); its window
  # carries its own process id.
  kavro=
  for _ in $(seq 500); do
    for child in $(pgrep -P "$tracer"); do
      [[ "$(readlink "/proc/$child/exe" 2>/dev/null)" == "$exe" ]] && kavro=$child
    done
    [[ -n "$kavro" ]] && break
    sleep 0.02
  done
  [[ -n "$kavro" ]] || fail "$name: the editor did not start under strace"
  x11_track "$kavro"  # killed with the rest if the test fails
  win=$(x11_wait_window "$kavro" カヴロ) || fail "$name: no window"
  geo=$(x11_settled "$win") || fail "$name: the window did not settle ($geo)"
  echo "$name: shown at $geo (stored before: ${before:-none})"

  if [[ $expect == centred* ]]; then
    read -r x y w h <<<"$geo"
    cx=$(((1024 - w) / 2)) cy=$(((768 - h) / 2))
    ((x >= cx - 1 && x <= cx + 1 && y >= cy - 1 && y <= cy + 1)) ||
      fail "$name: not centred: $geo, centred would be at $cx $cy"
    # At the design size (the layout's client area, the frame around it),
    # or at the stored outer width given after "centred".
    read -r _ want_w <<<"$expect"
    read -r cw ch <<<"$(x11_client "$win")"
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
  x11_wait_gone "$tracer" rc
  x11_untrack "$kavro"
  [[ "$rc" == 0 ]] || fail "$name: the program ended with status $rc"
  kavro=
  synced=$(grep -c 'fsync(' "$trace" || true)
  renamed=$(grep -c 'rename' "$trace" || true)
  ((synced == fsyncs && renamed == fsyncs / 2)) ||
    fail "$name: the close flushed the store $synced times and renamed $renamed times; expected $fsyncs and $((fsyncs / 2))"
  after=$(x11_stored_bounds "$reg")
  [[ "$after" == "$geo" ]] || fail "$name: stored '$after' on close, the window was at $geo"
}

# First start: nothing stored, centred; then four more starts in the same place.
[[ ! -e $reg ]] || fail "a store exists before the first start"
run_cycle "start 1" centred 2
first=$shown
for cycle in 2 3 4 5; do
  run_cycle "start $cycle" "$first" 0
done

# A placement elsewhere, of another size (left 40, top 30, 500 x 420):
# restored exactly, twice.
x11_store_bounds "$reg" 40 30 500 420
run_cycle "moved 1" "40 30 500 420" 0
run_cycle "moved 2" "40 30 500 420" 0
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
run_cycle "height as text" "centred 500" 2
run_cycle "after height as text" "$shown" 0
grep -q '^"Top"=dword:' "$reg" || fail "Top is not a dword"

# A panel's strip at the top: the free area is 1024 x 708 from y 60.
mkdir -p "$XDG_CONFIG_HOME/openbox"
sed 's|<top>0</top>|<top>60</top>|' /etc/xdg/openbox/rc.xml >"$XDG_CONFIG_HOME/openbox/rc.xml"
openbox --reconfigure
x11_poll "the free area" bash -c 'xprop -root _NET_WORKAREA | grep -q "= 0, 60, 1024, 708"' || fail "no free area"
# stored | shown
while IFS='|' read -r stored shown; do
  # shellcheck disable=SC2086
  x11_store_bounds "$reg" $stored
  run_cycle "free area: stored $stored" "$shown" "$([[ $stored == "$shown" ]] && echo 0 || echo 2)"
done <<'CASES'
100 400 500 600|100 168 500 600
100 10 500 600|100 60 500 600
100 300 500 740|100 300 500 740
100 10 500 740|100 60 500 740
CASES
echo "ok: five starts at $first, a stored placement kept, the free area respected"
