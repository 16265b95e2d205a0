#!/usr/bin/env bash
# One copy at a time, under Xvfb + openbox:
#   1. a second copy started without a file while the first runs shows
#      "すでに起動しています", never a main window, and ends after OK; the
#      first keeps running;
#   2. a second copy that names a save hands it to the first and ends with 0
#      at once, showing nothing: the first comes in front of another
#      program's active window, and back from minimized (a relative name,
#      from another folder), active, with that save open;
#   3. a second start without a file brings the first's window back from
#      minimized, or from behind another window, active, and its box is
#      heard by a screen reader;
#   4. with a bad value in the focused box, a handed-over save is taken as a
#      drop is: the box's one message, and the save shown stays.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$(readlink -f "$1")
x11_start
mkdir -p "$HOME/KAVRO" "$X11_TMP/elsewhere"
cp "$here/../../resources/sample/KAV01.SAV" "$HOME/KAVRO/KAV01.SAV"
cp "$here/../../resources/sample/KAV01.SAV" "$HOME/KAVRO/KAV02.SAV"
x11_spawn first "$exe"
win=$(x11_wait_window "$first" カヴロ)
x11_spawn second "$exe"
x11_wait_window "$second" >/dev/null
if x11_find_window "$second" カヴロ >/dev/null; then echo "the second copy shows a main window" >&2; exit 1; fi
x11_atspi "$second" <<'PY'
if find_now(app, "filler", "カヴロ") or find_now(app, "frame", "カヴロ"):
    fail("the second copy has a main window")
ok_message(app, "すでに起動しています")
print("ok")
PY
x11_wait_gone "$second" rc
[[ "$rc" == 0 ]] || { echo "second copy ended with $rc" >&2; exit 1; }
kill -0 "$first" || { echo "the first copy ended" >&2; exit 1; }
x11_find_window "$first" カヴロ >/dev/null
echo "second copy without a file refused"

# Starts a copy naming $1 from folder $2; it must end with 0 within a few
# seconds, without a window of its own.
hand_over() {
  local pid rc
  (cd "$2" && exec "$exe" "$1") >"$X11_TMP/handover.log" 2>&1 &
  pid=$!
  for _ in $(seq 250); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    echo "the copy handing over $1 did not end" >&2
    exit 1
  fi
  rc=0
  wait "$pid" || rc=$?
  [[ "$rc" == 0 ]] || { echo "the copy handing over $1 ended with $rc" >&2; cat "$X11_TMP/handover.log" >&2; exit 1; }
  [[ ! -s "$X11_TMP/handover.log" ]] || { echo "it printed:" >&2; cat "$X11_TMP/handover.log" >&2; exit 1; }
}

xdo_active() { [[ "$(xdotool getactivewindow 2>/dev/null)" == "$win" ]]; }
# Another program's window in front, active, as the file manager is.
x11_spawn other xmessage -geometry 600x400+0+0 "a file manager"
# xmessage names no process on its window: found by its class.
x11_poll "the other window" bash -c 'xdotool search --onlyvisible --class xmessage >/dev/null'
other_win=$(xdotool search --onlyvisible --class xmessage | head -1)
xdotool windowactivate "$other_win"
x11_poll "the other window active" bash -c "[[ \$(xdotool getactivewindow) == $other_win ]]"
hand_over "$HOME/KAVRO/KAV02.SAV" /
x11_poll "the editor raised and active" xdo_active
x11_atspi "$first" "$HOME/KAVRO/KAV02.SAV" <<'PY'
status = find(app, "status bar")
wait_for(lambda: sys.argv[2] in (status.name or "") or find_now(status, "label", sys.argv[2]), "KAV02.SAV shown")
PY
echo "a save handed over brings the editor in front of the active window"
xdotool windowminimize "$win"
x11_poll "the window minimized" bash -c "! xwininfo -id $win | grep -q IsViewable"
hand_over ../home/KAVRO/KAV01.SAV "$X11_TMP/elsewhere"
x11_poll "the window back and active" xdo_active
x11_atspi "$first" "$X11_TMP/elsewhere/../home/KAVRO/KAV01.SAV" <<'PY'
path = sys.argv[2]
status = find(app, "status bar")
wait_for(lambda: path in (status.name or "") or find_now(status, "label", path), "the handed-over save shown")
box = find(app, "text", "乳房")
wait_for(lambda: text(box) == "35", "the save's value")
if pyatspi.findAllDescendants(app, lambda a: a is not None and a.getRoleName() == "alert"):
    fail("a message box is up")
PY
echo "a save handed over opens in the running copy, its window brought back"

# A second start without a file, as from the desktop's menu: the running
# copy's window comes back from minimized, or from behind another program's
# active window, and is the active one once the second start's box is
# answered. The box is announced as a screen reader hears of it: with the
# accessibility switched on as a reader does (its status on the bus, not
# Qt's variable), and the bus found through the session bus, as on Wayland
# (not through the X root window's property, which Qt reads at once).
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:ScreenReaderEnabled variant:boolean:true >/dev/null
xprop -root -remove AT_SPI_BUS
x11_spawn reader /usr/bin/python3 "$here/atspi.py" --listen "$X11_TMP/events"
x11_poll "the reader listening" grep -q listening "$(cat "$X11_TMP/log.$reader")"
for from in minimized behind; do
  if [[ $from == minimized ]]; then
    xdotool windowminimize "$win"
    x11_poll "the window minimized" bash -c "! xwininfo -id $win | grep -q IsViewable"
  else
    xdotool windowactivate "$other_win"
    x11_poll "the other window active" bash -c "[[ \$(xdotool getactivewindow) == $other_win ]]"
  fi
  x11_spawn again env -u QT_LINUX_ACCESSIBILITY_ALWAYS_ON -u QT_ACCESSIBILITY "$exe"
  x11_poll "the window shown again ($from)" bash -c "xwininfo -id $win | grep -q IsViewable"
  x11_atspi "$again" <<<'ok_message(app, "すでに起動しています")'
  x11_wait_gone "$again" rc
  [[ "$rc" == 0 ]] || { echo "the start without a file ended with $rc" >&2; exit 1; }
  x11_poll "the editor active ($from)" xdo_active
  grep -qP "^(window:activate\talert|focus:\tpush button)\t$again\$" "$X11_TMP/events" ||
    { echo "no screen reader heard of the box ($from):" >&2; cat "$X11_TMP/events" >&2; exit 1; }
done
echo "a second start without a file brings the editor to the front, its box heard by a screen reader"

# A bad value in the focused box: the handed-over save waits for the box.
x11_atspi "$first" <<'PY'
set_box(find(app, "text", "乳房"), "101")
PY
hand_over "$HOME/KAVRO/KAV02.SAV" /
x11_atspi "$first" "$X11_TMP/elsewhere/../home/KAVRO/KAV01.SAV" "$HOME/KAVRO/KAV02.SAV" <<'PY'
ok_message(app, "値が無効です。有効値は（0～100）です。")
stays(lambda: bool(pyatspi.findAllDescendants(app, lambda a: a is not None and a.getRoleName() == "alert"
                                              and showing(a))), "a second message")
alerts = pyatspi.findAllDescendants(app, lambda a: a is not None and a.getRoleName() == "alert" and showing(a))
if alerts:
    fail("a second message: %r" % [find_now(a, "label").name for a in alerts])
status = find(app, "status bar")
shown = (status.name or "") + "".join(l.name for l in pyatspi.findAllDescendants(status, lambda a: a.getRoleName() == "label"))
if sys.argv[2] not in shown or sys.argv[3] in shown:
    fail("the status bar reads %r" % shown)
PY
kill -0 "$first" || { echo "the first copy ended" >&2; exit 1; }
echo "a save handed over while a box is wrong: one message, the shown save stays"
