# Sourced by the end-to-end tests, the screenshot scripts and the benchmarks
# that need a desktop: a private desktop for one run. Its own Xvfb (display
# picked by Xvfb itself), openbox, the accessibility bus, inside its own
# session bus, with XDG_RUNTIME_DIR (0700), XDG_CONFIG_HOME, HOME and
# XDG_DATA_HOME (the saves' history) in a temporary folder, and a lock place
# of its own for the editor's single-instance guard
# (tests/support/private-locks.sh).
# Everything started here is stopped and the folder removed on any exit of the
# caller: normal end, error, Ctrl-C, SIGTERM; and by a watchdog when the
# caller or its session bus is killed outright.
#
#   x11_enter "$@"     first thing: re-runs the caller under dbus-run-session,
#                      with private guard locks
#   x11_start          the desktop (a screen of X11_SCREEN, 1024x768 unless
#                      set; the window manager X11_WM, openbox unless set to
#                      xfwm4); sets DISPLAY, X11_TMP
#   x11_spawn VAR cmd  starts cmd in the background, its pid in VAR, stopped
#                      at exit; output in $X11_TMP/<basename>.<pid>.log
#   x11_wait_window PID [TITLE]   waits for a visible window of that process
#                      (and that exact title); prints its id
#   x11_wait_gone PID [VAR]  waits for that process to end; its exit status in
#                      VAR, else printed (in a command substitution only
#                      right when the process has already ended: the
#                      substitution's shell cannot wait for it)
#   x11_close WID [PID]  closes that window through the window manager, as
#                      its close box does; waits until it is gone (or, given
#                      PID, until that process has ended)
#   x11_outer WID      prints the outer bounds "left top width height" of that
#                      client window, frame included (device pixels)
#   x11_client WID     prints its client area "width height"
#   x11_settled WID    waits until its outer bounds hold still; prints them
#   x11_atspi PID [ARG...]  runs the Python on stdin against that process:
#                      atspi.py's helpers, pid and app (it on the accessibility
#                      bus) at hand, the arguments in sys.argv[1:]
#   x11_open_save VAR EXE SAVE  starts the editor EXE (its pid in VAR), waits
#                      for its main window and opens SAVE through its file
#                      dialog
#   x11_stored_bounds REG  the editor window's bounds "left top width height"
#                      in that registry file; nothing unless all four are
#                      stored as numbers
#   x11_store_bounds REG L T W H  writes that file with those bounds alone
#   x11_shoot OUT WID [OPTION...]  a PNG of that window (import's options
#                      added) once painting has settled

x11_enter() {
  if [[ "${KAVRO_X11_SESSION:-}" == inner ]]; then
    unset KAVRO_X11_SESSION
    return 0
  fi
  # The pid of this shell, which exec keeps (through private-locks.sh) for
  # dbus-run-session.
  export KAVRO_X11_SESSION_OUTER=$$
  exec bash "$(dirname "${BASH_SOURCE[0]}")/../support/private-locks.sh" \
    dbus-run-session -- env KAVRO_X11_SESSION=inner bash "$0" "$@"
}

X11_ENV_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
X11_PIDS=()
X11_TMP=
X11_TIMEOUT=${X11_TIMEOUT:-20}

# The private folder of a desktop ($1 names its kind) with the run's home,
# configuration and runtime folders in it, the traps that stop everything on
# any exit, and the watchdog; sets X11_TMP. The first step of every desktop.
x11_begin() {
  X11_TMP=$(mktemp -d "${TMPDIR:-/tmp}/kavro-$1.XXXXXX")
  chmod 700 "$X11_TMP"
  mkdir -m 700 "$X11_TMP/runtime" "$X11_TMP/config" "$X11_TMP/home"
  export XDG_RUNTIME_DIR=$X11_TMP/runtime XDG_CONFIG_HOME=$X11_TMP/config HOME=$X11_TMP/home
  export XDG_DATA_HOME=$HOME/.local/share  # the saves' history
  trap x11_stop EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  x11_watchdog
}

x11_start() {
  x11_begin x11

  # Xvfb picks a free display number itself and writes it to a pipe when it
  # accepts connections: nothing to race for. -noreset: by default the server
  # resets when its last client disconnects, and a client connecting during
  # the reset (openbox, right after the at-spi launcher and a poll) is
  # dropped.
  local fifo=$X11_TMP/display fd num=
  mkfifo "$fifo"
  exec {fd}<>"$fifo"
  Xvfb -displayfd "$fd" -noreset -screen 0 "${X11_SCREEN:-1024x768}x24" -nolisten tcp >"$X11_TMP/xvfb.log" 2>&1 &
  x11_track $!
  local xvfb=$! end=$((SECONDS + X11_TIMEOUT))
  until read -r -t 1 -u "$fd" num; do
    if ! kill -0 "$xvfb" 2>/dev/null || ((SECONDS >= end)); then
      exec {fd}>&-
      echo "Xvfb did not start" >&2; cat "$X11_TMP/xvfb.log" >&2
      return 1
    fi
  done
  exec {fd}>&-
  export DISPLAY=:$num

  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$X11_TMP/at-spi.log" 2>&1 &
  x11_track $!
  # The window manager is up when it has set its supporting-WM property on
  # the root.
  local wm=${X11_WM:-openbox}
  case $wm in
    openbox) openbox --sm-disable >"$X11_TMP/$wm.log" 2>&1 & ;;
    xfwm4) xfwm4 --compositor=off --sm-client-disable >"$X11_TMP/$wm.log" 2>&1 & ;;
    *) echo "x11env: unknown window manager $wm" >&2; return 1 ;;
  esac
  x11_track $!
  x11_poll "$wm" bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
    { x11_dump "$wm.log" xvfb.log; return 1; }
  x11_poll "the accessibility bus" bash -c 'dbus-send --session --print-reply --dest=org.freedesktop.DBus \
      /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q true' ||
    { x11_dump at-spi.log; return 1; }
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 QT_QPA_PLATFORM=xcb
  unset WAYLAND_DISPLAY
}

# Prints logs of the desktop's parts (after a failure).
x11_dump() {
  local f
  echo "DISPLAY=$DISPLAY; processes: $(ps -o pid=,stat=,comm= -p "$(IFS=,; echo "${X11_PIDS[*]}")" | tr '\n' ' ')" >&2
  for f in "$@"; do echo "--- $f" >&2; cat "$X11_TMP/$f" >&2; done
}

# Remembers a pid to stop at exit (also for the watchdog).
x11_track() {
  X11_PIDS+=("$1")
  echo "$1" >>"$X11_TMP/pids"
}

# Forgets a pid that has been waited for: the number may be reused.
x11_untrack() {
  local p keep=()
  for p in "${X11_PIDS[@]}"; do [[ "$p" == "$1" ]] || keep+=("$p"); done
  X11_PIDS=("${keep[@]}")
  grep -vx "$1" "$X11_TMP/pids" >"$X11_TMP/pids.new" || true
  mv "$X11_TMP/pids.new" "$X11_TMP/pids"
}

# Kills what was started, last first, and removes the folder.
x11_stop() {
  local rc=$? p i
  trap - EXIT HUP INT TERM
  # Their children too: the accessibility bus launcher leaves its bus daemon.
  local kids=()
  for p in "${X11_PIDS[@]}"; do kids+=($(pgrep -P "$p" || true)); done
  X11_PIDS+=("${kids[@]}")
  for ((i = ${#X11_PIDS[@]} - 1; i >= 0; i--)); do
    p=${X11_PIDS[i]}
    kill "$p" 2>/dev/null || true
  done
  for p in "${X11_PIDS[@]}"; do
    # Give each a moment to end by itself, then insist.
    for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.01; done
    kill -9 "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  # With dbus-run-session gone (killed), nobody else ends its bus.
  if [[ -n "${X11_BUS:-}" ]] && ! kill -0 "${KAVRO_X11_SESSION_OUTER:-$PPID}" 2>/dev/null; then
    kill "$X11_BUS" 2>/dev/null || true
  fi
  [[ -n "${X11_WATCHDOG:-}" ]] && kill "$X11_WATCHDOG" 2>/dev/null
  [[ -n "$X11_TMP" ]] && rm -rf "$X11_TMP"
  exit "$rc"
}

# A process of its own session (it survives a kill of our process group) that
# cleans up when this shell or the session bus around it disappears without
# running its traps (SIGKILL).
x11_watchdog() {
  local me=$$ outer=${KAVRO_X11_SESSION_OUTER:-$PPID} tmp=$X11_TMP
  # The session bus daemon is ours: dbus-run-session's only dbus-daemon child.
  X11_BUS=$(ps -o pid=,comm= --ppid "$outer" 2>/dev/null | awk '$2 == "dbus-daemon" {print $1; exit}')
  [[ -n "$X11_BUS" ]] && echo "$X11_BUS" >>"$tmp/pids"
  setsid bash -c '
    me=$1 outer=$2 tmp=$3
    while kill -0 "$me" 2>/dev/null && kill -0 "$outer" 2>/dev/null; do sleep 0.2; done
    [[ -d "$tmp" ]] || exit 0
    sleep 0.5   # the traps may still be running
    [[ -d "$tmp" ]] || exit 0
    [[ -f "$tmp/pids" ]] && tac "$tmp/pids" | while read -r p; do
      for k in $(pgrep -P "$p"); do kill -9 "$k" 2>/dev/null; done
      kill -9 "$p" 2>/dev/null
    done
    kids=$(pgrep -P "$me"); kill -9 "$me" 2>/dev/null
    for p in $kids; do [[ "$p" == "$$" ]] || kill -9 "$p" 2>/dev/null; done
    rm -rf "$tmp"' x11-watchdog "$me" "$outer" "$tmp" </dev/null >/dev/null 2>&1 &
  X11_WATCHDOG=$!
}

# Polls a command until it succeeds (X11_TIMEOUT seconds at most).
x11_poll() {
  local what=$1 end=$((SECONDS + X11_TIMEOUT))
  shift
  until "$@"; do
    ((SECONDS < end)) || { echo "timed out waiting for $what" >&2; return 1; }
    sleep 0.02
  done
}

x11_spawn() {
  local -n _pid=$1
  shift
  local log=$X11_TMP/$(basename "$1").log.$RANDOM
  "$@" >"$log" 2>&1 </dev/null &
  _pid=$!
  x11_track "$_pid"
  echo "$log" >"$X11_TMP/log.$_pid"
}

# Prints the id of a visible (mapped) top-level window of process pid whose
# title is exactly title (any title when empty); fails when there is none.
x11_find_window() {
  local pid=$1 title=${2:-} w
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    if [[ -z "$title" || "$(xdotool getwindowname "$w" 2>/dev/null)" == "$title" ]]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

x11_wait_window() {
  local pid=$1 title=${2:-} end=$((SECONDS + X11_TIMEOUT))
  until x11_find_window "$pid" "$title"; do
    if ! kill -0 "$pid" 2>/dev/null || ((SECONDS >= end)); then
      echo "no window '$title' of process $pid" >&2
      [[ -f "$X11_TMP/log.$pid" ]] && cat "$(cat "$X11_TMP/log.$pid")" >&2
      return 1
    fi
    sleep 0.02
  done
}

x11_wait_gone() {
  local pid=$1 end=$((SECONDS + X11_TIMEOUT))
  while kill -0 "$pid" 2>/dev/null; do
    ((SECONDS < end)) || { echo "process $pid did not end" >&2; return 1; }
    sleep 0.02
  done
  local _x11_status=0
  wait "$pid" || _x11_status=$?
  x11_untrack "$pid"
  if [[ -n "${2:-}" ]]; then
    local -n _x11_out=$2
    _x11_out=$_x11_status
  else
    echo "$_x11_status"
  fi
}

# Whether window wid exists and is mapped.
x11_viewable() {
  xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# The request goes to the window by its id (no key press that focus could
# send elsewhere) and is repeated every second until it took effect: a single
# one is missed when it comes before the window manager manages the window.
x11_close() {
  local wid=$1 pid=${2:-} end=$((SECONDS + X11_TIMEOUT)) n=0
  while if [[ -n "$pid" ]]; then kill -0 "$pid" 2>/dev/null; else x11_viewable "$wid"; fi; do
    ((SECONDS < end)) || { echo "window $wid did not close${pid:+ (process $pid still runs)}" >&2; return 1; }
    if ((n++ % 50 == 0)); then
      /usr/bin/python3 "$X11_ENV_DIR/x11close.py" "$wid" 2>/dev/null || true
    fi
    sleep 0.02
  done
}

# The outer bounds "left top width height" of client window wid: its client
# area from xwininfo widened by the frame the window manager reports. Fails
# while the frame is not known yet.
x11_outer() {
  local info x y w h l r t b
  info=$(xwininfo -id "$1")
  x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
  w=$(awk '/Width:/ {print $2}' <<<"$info")
  h=$(awk '/Height:/ {print $2}' <<<"$info")
  IFS=, read -r l r t b <<<"$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')"
  [[ -n "$b" ]] || return 1
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}

x11_client() {
  xwininfo -id "$1" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}'
}

# Settled: the frame is known and three readings 100 ms apart agree (ten
# seconds at most). Prints the last reading either way.
x11_settled() {
  local geo= now same=0
  for _ in $(seq 100); do
    now=$(x11_outer "$1" || true)
    if [[ -n "$now" && "$now" == "$geo" ]]; then
      same=$((same + 1))
      ((same >= 2)) && break
    else
      same=0
    fi
    geo=$now
    sleep 0.1
  done
  echo "$geo"
  ((same >= 2)) || { echo "window $1 did not settle (${geo:-no frame})" >&2; return 1; }
}

x11_stored_bounds() {
  local reg=$1
  awk -v RS= '/\[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1\]/' "$reg" | awk -F= '
    /^"(Top|Left|Width|Height)"=dword:[0-9a-f]+$/ {
      name = $1; gsub(/"/, "", name); hex = substr($2, 7); v = 0
      for (i = 1; i <= length(hex); i++) v = v * 16 + index("0123456789abcdef", substr(hex, i, 1)) - 1
      if (v >= 2147483648) v -= 4294967296
      val[name] = v; n++
    }
    END { if (n == 4) print val["Left"], val["Top"], val["Width"], val["Height"] }'
}

x11_atspi() {
  /usr/bin/python3 "$X11_ENV_DIR/atspi.py" "$@"
}

x11_open_save() {
  local -n _x11_editor=$1
  x11_spawn "$1" "$2"
  x11_wait_window "$_x11_editor" カヴロ >/dev/null || return
  x11_atspi "$_x11_editor" "$3" <<<'open_through_dialog(app, pid, sys.argv[2])'
}

x11_store_bounds() {
  printf 'REGEDIT4\n\n[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1]\n"Top"=dword:%08x\n"Left"=dword:%08x\n"Width"=dword:%08x\n"Height"=dword:%08x\n\n' \
    "$3" "$2" "$4" "$5" >"$1"
}

# Settled: two equal grabs in a row (five seconds at most).
x11_shoot() {
  local out=$1 wid=$2 prev= cur shot=$X11_TMP/shot.png
  shift 2
  for _ in $(seq 100); do
    import "$@" -window "$wid" "$shot"
    cur=$(md5sum <"$shot")
    [[ "$cur" == "$prev" ]] && break
    prev=$cur
    sleep 0.05
  done
  cp "$shot" "$out"
}
