# Sourced by the end-to-end tests that need a Wayland compositor which places
# a dialog by its parent: a private, headless KWin (its virtual backend,
# software painting) on a socket of its own, the accessibility bus, inside the
# caller's own session bus. Built on waylandenv.sh (and so on x11env.sh):
# the same folders, session bus entry, background processes, clean-up on any
# exit and watchdog, and the same clients' set-up (wl_clients).
#
#   x11_enter "$@"     first thing: re-runs the caller under dbus-run-session
#   kwin_start         the compositor; sets WAYLAND_DISPLAY, X11_TMP; exits 77
#                      (a skip) where KWin is not installed
#   kwin_windows       prints a line "left top width height title" for each
#                      window, frame included, as KWin has placed it
#   kwin_move TITLE LEFT TOP  moves the window of that title there
#
# KWin answers on the session bus: what it knows of the windows comes from a
# script it runs (its scripting interface), whose print() lines go to its log.
# Like waylandenv.sh, no input injection: the tests drive the program through
# AT-SPI actions only.

_kw_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$_kw_here/waylandenv.sh"

KWIN_WIDTH=${KWIN_WIDTH:-1024}
KWIN_HEIGHT=${KWIN_HEIGHT:-768}

kwin_start() {
  local kwin
  kwin=$(command -v kwin_wayland) || {
    echo "skipped: needs kwin_wayland (package kwin-wayland; bash scripts/setup.sh test installs it)" >&2
    exit 77
  }
  x11_begin kwin
  unset DISPLAY
  # kwin_wayland carries a file capability (cap_sys_resource, to raise its
  # own limits); where the bounding set lacks it (a container) the kernel
  # refuses to exec the file at all. A copy of it, which has no capability,
  # runs the same without it, which a test does not need.
  local run=$kwin
  if ! "$kwin" --version >/dev/null 2>&1; then
    run=$X11_TMP/kwin_wayland
    cp "$kwin" "$run"
    "$run" --version >/dev/null 2>&1 || { echo "kwin_wayland does not start" >&2; return 1; }
  fi
  local socket=kavro-kwin-$$
  # KWIN_COMPOSE=Q: software painting (no GPU needed); no screen locker,
  # global shortcuts or activities, which need a Plasma session.
  KWIN_COMPOSE=Q QT_QPA_PLATFORM= WAYLAND_DISPLAY= "$run" --virtual --width "$KWIN_WIDTH" \
    --height "$KWIN_HEIGHT" --socket "$socket" --no-lockscreen --no-global-shortcuts --no-kactivities \
    >"$X11_TMP/kwin.log" 2>&1 </dev/null &
  x11_track $!
  x11_poll "kwin" test -S "$XDG_RUNTIME_DIR/$socket" || { x11_dump kwin.log; return 1; }
  x11_poll "kwin's scripting" bash -c 'dbus-send --session --print-reply --dest=org.freedesktop.DBus \
      /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.kde.KWin 2>/dev/null | grep -q true' ||
    { x11_dump kwin.log; return 1; }
  export WAYLAND_DISPLAY=$socket
  wl_clients
}

# Runs the JavaScript $1 in KWin and prints what it print()s, each line
# marked there so that it is told apart from the rest of KWin's log and from
# the other scripts' (the mark is new at each call, in a command substitution
# too); waits for the line "<mark> end" the script prints last.
_kwin_run() {
  local mark=kavro-$BASHPID-$RANDOM$RANDOM
  local name=$mark file=$X11_TMP/$mark.js
  printf 'function say(s) { print("%s " + s); }\n%s\nsay("end");\n' "$mark" "$1" >"$file"
  dbus-send --session --print-reply --dest=org.kde.KWin /Scripting \
    org.kde.kwin.Scripting.loadScript string:"$file" string:"$name" >/dev/null
  dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.start >/dev/null
  x11_poll "kwin's script" grep -q "^js: $mark end\$" "$X11_TMP/kwin.log" || { x11_dump kwin.log; return 1; }
  dbus-send --session --print-reply --dest=org.kde.KWin /Scripting \
    org.kde.kwin.Scripting.unloadScript string:"$name" >/dev/null
  awk -v m="js: $mark " 'index($0, m) == 1 && $0 != m "end" {print substr($0, length(m) + 1)}' "$X11_TMP/kwin.log"
}

kwin_windows() {
  _kwin_run 'var l = workspace.clientList();
for (var i = 0; i < l.length; i++) {
  var g = l[i].frameGeometry;
  say(g.x + " " + g.y + " " + g.width + " " + g.height + " " + l[i].caption);
}'
}

kwin_move() {
  local title=$1
  title=${title//\\/\\\\}
  _kwin_run "var l = workspace.clientList();
for (var i = 0; i < l.length; i++) {
  if (l[i].caption != \"${title//\"/\\\"}\") continue;
  var g = l[i].frameGeometry;
  l[i].frameGeometry = {x: $2, y: $3, width: g.width, height: g.height};
}"
}
