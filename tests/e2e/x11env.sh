# Sourced by the end-to-end tests and scripts/screenshots.sh: a private X
# server (Xvfb on a free display) with openbox, inside a session bus with the
# accessibility bus, and helpers to start and watch the program.
# Needs: the caller re-executed under dbus-run-session (see x11_enter).

# Re-runs the calling script inside its own session bus.
x11_enter() {
  if [[ -z "${KAVRO_IN_SESSION:-}" ]]; then
    export KAVRO_IN_SESSION=1
    exec dbus-run-session -- bash "$0" "$@"
  fi
}

x11_start() {
  X11_TMP=$(mktemp -d)
  chmod 700 "$X11_TMP"
  export XDG_RUNTIME_DIR=$X11_TMP XDG_CONFIG_HOME=$X11_TMP/config HOME=$X11_TMP
  exec 8> "$X11_TMP/display"
  Xvfb -displayfd 8 -screen 0 1024x768x24 -nolisten tcp >"$X11_TMP/xvfb.log" 2>&1 &
  X11_PIDS=($!)
  for _ in $(seq 500); do [[ -s "$X11_TMP/display" ]] && break; sleep 0.01; done
  export DISPLAY=:$(head -1 "$X11_TMP/display")
  openbox >"$X11_TMP/openbox.log" 2>&1 &
  X11_PIDS+=($!)
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  X11_PIDS+=($!)
  # openbox is up when it has set its supporting-WM property.
  for _ in $(seq 500); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.01; done
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 QT_QPA_PLATFORM=xcb
  trap x11_stop EXIT
}

x11_stop() {
  [[ -n "${KAVRO_PID:-}" ]] && kill "$KAVRO_PID" 2>/dev/null && wait "$KAVRO_PID" 2>/dev/null
  for p in "${X11_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$X11_TMP"
}

# Waits (up to 20 s) for a visible window with that title; prints its id.
x11_wait_window() {
  local title=$1 id end=$((SECONDS + 20))
  while ((SECONDS < end)); do
    id=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -1 || true)
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    sleep 0.01
  done
  echo "no window '$title'" >&2; cat "$X11_TMP/kavro.log" >&2; xdotool search --name . 2>/dev/null | while read -r w; do xdotool getwindowname "$w"; done >&2
  return 1
}

# Starts the program in the background.
kavro_start() {
  "$1" >"$X11_TMP/kavro.log" 2>&1 &
  KAVRO_PID=$!
}
