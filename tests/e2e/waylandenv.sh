# Sourced by the Wayland end-to-end tests and scripts/screenshots.sh: a
# private Wayland desktop for one run. A headless Weston (no display server,
# software rendering) on a socket of its own, the accessibility bus, inside the
# caller's own session bus, with XDG_RUNTIME_DIR (0700), XDG_CONFIG_HOME and
# HOME in a temporary folder. Built on x11env.sh: the same session bus entry,
# background processes, clean-up on any exit and watchdog.
#
#   x11_enter "$@"     first thing: re-runs the caller under dbus-run-session
#   wl_start           the compositor; sets WAYLAND_DISPLAY, X11_TMP
#   x11_spawn VAR cmd  starts cmd in the background (see x11env.sh)
#   x11_wait_gone PID VAR  waits for that process to end; its exit status in VAR
#   wl_screenshot OUT  a PNG of the whole output (needs WL_DEBUG=1 before wl_start)
#
# There is no input injection on Wayland: tests drive the program through
# AT-SPI actions only (press, setTextContents, doAction): no window is ever
# active there (no seat), so nothing has the keyboard focus.

_wl_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$_wl_here/x11env.sh"

WL_WIDTH=${WL_WIDTH:-1024}
WL_HEIGHT=${WL_HEIGHT:-768}

wl_start() {
  x11_begin wl

  # No X server for anything started from here on.
  unset DISPLAY
  local socket=kavro-wl-$$
  # --debug lets weston-screenshooter take pictures; --no-config keeps the
  # machine's weston.ini out.
  weston --backend=headless-backend.so --socket="$socket" --use-pixman --no-config --idle-time=0 \
    --width="$WL_WIDTH" --height="$WL_HEIGHT" ${WL_DEBUG:+--debug} \
    --log="$X11_TMP/weston.log" >"$X11_TMP/weston.out" 2>&1 &
  x11_track $!
  x11_poll "weston" test -S "$XDG_RUNTIME_DIR/$socket" ||
    { x11_dump weston.log weston.out; return 1; }
  export WAYLAND_DISPLAY=$socket
  wl_clients
}

# The accessibility bus, and Qt's clients set for the compositor on
# $WAYLAND_DISPLAY (kwinenv.sh's too).
wl_clients() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$X11_TMP/at-spi.log" 2>&1 &
  x11_track $!
  x11_poll "the accessibility bus" bash -c 'dbus-send --session --print-reply --dest=org.freedesktop.DBus \
      /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q true' ||
    { x11_dump at-spi.log; return 1; }
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 QT_QPA_PLATFORM=wayland
  # A headless compositor has no seat, and Qt 6.4's text-input support
  # crashes (QWaylandInputDevice::textInput()) as soon as a box takes the
  # focus on a compositor without one. A real desktop always has a seat, so
  # the program needs nothing for this; the tests only switch the input
  # method off.
  export QT_IM_MODULE=none
}

wl_screenshot() {
  local out=$1 dir=$X11_TMP/shots.$RANDOM
  mkdir -p "$dir"
  # weston-screenshooter writes wayland-screenshot-<time>.png into the
  # current folder.
  (cd "$dir" && weston-screenshooter) >"$X11_TMP/screenshooter.log" 2>&1 ||
    { x11_dump screenshooter.log weston.log; return 1; }
  local shot
  shot=$(ls "$dir"/*.png 2>/dev/null | head -1)
  [[ -n "$shot" ]] || { echo "weston-screenshooter wrote nothing" >&2; return 1; }
  mv "$shot" "$out"
}
