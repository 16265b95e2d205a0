# Sourced by the end-to-end tests that drop onto the editor, after x11env.sh:
# a drag from another program (the test tool kavro_drag_source, in a process
# of its own) with real pointer moves through xdotool, over the desktop's
# drag-and-drop protocol.
#
#   x11_drag X Y ARGS...   drags ARGS (URLs, or --text TEXT) from the tool's
#                          window to the screen point X,Y; prints what the
#                          drop target answered: copy, move, link or ignore

x11_drag() {
  local tx=$1 ty=$2 src from X Y WIDTH HEIGHT SCREEN WINDOW
  shift 2
  x11_spawn src "${KAVRO_DRAG_SOURCE:?the drag tool}" "$@"
  from=$(x11_wait_window "$src" "drag source")
  eval "$(xdotool getwindowgeometry --shell "$from")"
  local sx=$((X + 80)) sy=$((Y + 60)) i
  xdotool mousemove "$sx" "$sy" mousedown 1
  local log end=$((SECONDS + X11_TIMEOUT)) answered
  log=$(cat "$X11_TMP/log.$src")
  for i in $(seq 1 9); do
    xdotool mousemove $((sx + (tx - sx) * i / 10)) $((sy + (ty - sy) * i / 10))
    sleep 0.05
  done
  # Released once the window under the pointer has answered a position
  # since the last move (XdndStatus): before that, the source would drop
  # on a target that has not said whether it takes the drop.
  answered=$(grep -c '^xdnd status ' "$log" || true)
  xdotool mousemove "$tx" "$ty"
  until (($(grep -c '^xdnd status ' "$log" || true) > answered)); do
    ((SECONDS < end)) || { echo "the drop target did not answer" >&2; cat "$log" >&2; return 1; }
    sleep 0.02
  done
  xdotool mouseup 1
  until grep -q '^drag result: ' "$log"; do
    ((SECONDS < end)) || { echo "the drag did not end" >&2; cat "$log" >&2; return 1; }
    sleep 0.02
  done
  sed -n 's/^drag result: //p' "$log"
}
