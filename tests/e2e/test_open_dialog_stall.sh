#!/usr/bin/env bash
# The open dialog of the real program (Xvfb + openbox) with a share that does
# not answer, or answers slowly, where the dialog looks: under ~/Games (a
# Lutris prefix), as $WINEPREFIX, as the remembered folder. Each place
# alone: the dialog shows within 2 s (or 1 s more than the same dialog takes
# with no share at all, opened first in the same run, on a machine busy
# enough that this is more), painted, and the program answers meanwhile; a place that does not answer within the dialog's bound is left
# out (a remembered one gives way to the current folder and stays
# remembered), one that answers within it is added; the program ends at
# once afterwards, with a look-up still stuck on the share. The healthy
# ~/.wine is listed each time. Once the dialog has closed, the editor holds
# no more threads and pipes than after the same opening with no share:
# nothing is left waiting on the share inside it (a look-up helper stuck
# there holds nothing of the editor's; the editor only watches for its end).
#
# The share is a FUSE file system (tests/support/StallFs.cpp), mounted in the
# test's own mount namespace: root only. Each lies two levels below the
# home, as shares are mounted: one right in the folder Qt's dialog lists
# (the home, the current folder's parent) would be looked at by Qt's own
# file system model, whose thread then hangs with it, and the dialog's end
# waits for that thread.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if (($(id -u) != 0)); then
  echo "SKIP: mounting the test's FUSE file system needs root (in the test's own mount namespace)"
  exit 77
fi
if [[ ! -c /dev/fuse || ! -x "${KAVRO_STALLFS:-}" ]]; then
  echo "SKIP: no /dev/fuse, or the FUSE tool was not built (libfuse3-dev: bash scripts/setup.sh test)"
  exit 77
fi
source "$here/x11env.sh"
x11_enter "$@"
exe=$(realpath "$1")
x11_start
mkdir -p "$HOME/elsewhere" "$HOME/.wine/drive_c" "$HOME/Games" "$XDG_CONFIG_HOME/kavro"
memory=$XDG_CONFIG_HOME/kavro/OpenDialog.dir
fail() { echo "FAIL: $*" >&2; exit 1; }

# run PLACE MODE [MS]: one run of the editor with the share at PLACE
# (games, wineprefix, remembered), answering as MODE says; PLACE none, with
# no share, measures the plain opening into $plain.
plain=0 plain_threads=0 plain_fds=0
run() {
  local place=$1 mode=${2:-} ms=${3:-} mnt= fs= pid win rc line shown= listed
  case $place in
    games) mnt=$HOME/Games/share; shown="share（Lutris）" ;;
    wineprefix) mnt=$HOME/prefixes/wp; shown="~/prefixes/wp（Wine）" ;;
    remembered) mnt=$HOME/shares/remote; shown= ;;
  esac
  if [[ -n $mnt ]]; then
    mkdir -p "$mnt"
    x11_spawn fs "$KAVRO_STALLFS" "$mnt" $mode $ms
    for _ in $(seq 250); do
      grep -q mounted "$(cat "$X11_TMP/log.$fs")" && break
      kill -0 "$fs" 2>/dev/null || fail "the FUSE file system did not start: $(cat "$(cat "$X11_TMP/log.$fs")")"
      sleep 0.02
    done
  fi
  rm -f "$memory"
  [[ $place == remembered ]] && echo "$mnt" >"$memory"
  # A late place is one that answers within the bound (two requests of ms).
  listed=no
  [[ $mode == slow ]] && ((ms * 2 < 800)) && listed=yes
  cd "$HOME/elsewhere"
  if [[ $place == wineprefix ]]; then
    WINEPREFIX=$mnt x11_spawn pid "$exe"
  else
    x11_spawn pid "$exe"
  fi
  cd - >/dev/null
  win=$(x11_wait_window "$pid" カヴロ) || fail "no window"
  x11_atspi "$pid" "$place" "$HOME/elsewhere" "$shown" "$listed" "$plain" <<'PY' >"$X11_TMP/stall.out" || { cat "$X11_TMP/stall.out"; cat "$(cat "$X11_TMP/log.$pid")" >&2; fail "$place ($mode $ms): the dialog script failed"; }
place, fallback, shown, listed = sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5] == "yes"
# A dialog that waited on the share would take its seconds per request, or
# for ever: the bound allows what the machine's load adds, not that.
bound = max(2.0, float(sys.argv[6]) + 1.0)
start = time.monotonic()
press(find(app, "push button", "ファイル読み込み"))
dialog = wait_for(lambda: (lambda d: d if d is not None and showing(d) else None)(find_now(app, "dialog")),
                  "the open dialog", timeout=bound)
took = time.monotonic() - start
if took > bound:
    fail("the dialog took %.2f s to show (bound %.2f s)" % (took, bound))


def names():
    out, todo = [], [dialog]
    while todo:
        acc = todo.pop()
        try:
            out.append(acc.name or "")
            todo.extend(c for c in acc if c is not None)
        except Exception:
            pass
    return out


# The program answers while the share does not: each question to it is
# answered on its window's thread, the same that paints. (A share that
# answers in time is added, and Qt's side panel then looks at it on that
# thread, at the share's pace: not timed here.)
# A frozen program answers nothing while the share hangs, or one request of
# the slow share (2 s) late: well past this bound, which leaves room for load.
for _ in range(0 if listed else 5):
    asked = time.monotonic()
    seen = names()
    if time.monotonic() - asked > 1.5:
        fail("the program took %.2f s to answer" % (time.monotonic() - asked))
    time.sleep(0.1)
# And it paints: the dialog, drawn while a look-up still hangs, is a
# picture of many colours, not an empty window.
if not listed:
    import subprocess, tempfile
    with tempfile.NamedTemporaryFile(suffix=".png") as shot:
        subprocess.run(["import", "-window", xdo("getactivewindow"), shot.name], check=True)
        colours = int(subprocess.check_output(["convert", shot.name, "-format", "%k", "info:"]))
    if colours < 16:
        fail("the dialog shows %d colours: not painted" % colours)
wait_for(lambda: "~/.wine（Wine）" in names(), "the healthy prefix in the side panel (%r)" % names())
time.sleep(1.2)  # past the dialog's bound
now = names()
if shown and (shown in now) != listed:
    fail("%r %s in the side panel: %r" % (shown, "missing" if listed else "listed", now))
if place == "remembered" and fallback not in now:
    fail("the dialog did not fall back to %s: %r" % (fallback, now))
xdo("key", "Escape")
wait_for(lambda: not showing(dialog), "the dialog to close")
print("%s: shown after %.2f s" % (place, took))
print("took=%.3f" % took)
PY
  grep -v '^took=' "$X11_TMP/stall.out" || true
  local threads fds
  for _ in $(seq 150); do
    threads=$(ls "/proc/$pid/task" | wc -l)
    fds=$(find "/proc/$pid/fd" -lname 'pipe:*' | wc -l)
    [[ $place == none ]] && break
    ((threads <= plain_threads && fds <= plain_fds)) && break
    sleep 0.02
  done
  if [[ $place == none ]]; then
    plain_threads=$threads plain_fds=$fds
  else
    ((threads <= plain_threads)) || fail "$place ($mode $ms): $threads threads after the dialog, $plain_threads with no share"
    ((fds <= plain_fds)) || fail "$place ($mode $ms): $fds pipes after the dialog, $plain_fds with no share"
  fi
  [[ $place == none ]] && plain=$(sed -n 's/^took=//p' "$X11_TMP/stall.out")
  x11_close "$win" "$pid" || fail "$place ($mode $ms): the program did not end"
  x11_wait_gone "$pid" rc
  ((rc == 0)) || fail "$place ($mode $ms): the program ended with status $rc"
  if [[ $place == remembered ]]; then
    [[ "$(cat "$memory")" == "$mnt" ]] || fail "the remembered folder was forgotten: '$(cat "$memory")'"
  fi
  if [[ -n $fs ]]; then
    kill "$fs"
    x11_wait_gone "$fs" rc || true
    umount -l "$mnt" 2>/dev/null || true
    rmdir "$mnt" 2>/dev/null || true
  fi
  echo "ok: $place, $mode $ms"
}

run none
for place in games wineprefix remembered; do
  run "$place" never
  run "$place" slow 2000
done
run games slow 150

# Three ways a share that does not answer froze the editor for good, each
# with a window that must answer throughout and a new start that must get
# its window at once afterwards (a process stuck in the kernel may linger:
# it holds nothing of a new start's).
#   home     the share right in the home (~/nas), the dialog opened there
#            (Qt's file-information thread stats ~/nas), then cancelled
#   typed    a path below the share typed into the name box, then Return
#   inside   the editor started in a folder of the share, which stops
#            answering once the window is up; then the dialog, cancelled
#   entered  the dialog opened beside the share (the remembered ~/shares),
#            which stops answering once it is listed; then a double click on
#            it
#   placed   a place of Qt's side panel on the share, which stops answering
#            once the dialog shows; then a click on the place
#   back     the share and its folder entered while it answers (Back and
#            Forward on the way return where they were), then it stops:
#            Back, the share picked in the look-in list, the up button
mount_share() {
  local -n _fs=$1
  mkdir -p "$2"
  x11_spawn "$1" "$KAVRO_STALLFS" "$2" "${@:3}"
  for _ in $(seq 250); do
    grep -q mounted "$(cat "$X11_TMP/log.$_fs")" && return 0
    kill -0 "$_fs" 2>/dev/null || fail "the FUSE file system did not start"
    sleep 0.02
  done
  fail "the FUSE file system did not mount"
}
freeze() {
  local what=$1 mnt fs pid win again dir=$HOME/elsewhere remembered=
  case $what in
    home) mnt=$HOME/nas; dir=$HOME; mount_share fs "$mnt" never ;;
    typed) mnt=$HOME/shares/remote; mount_share fs "$mnt" never ;;
    inside) mnt=$HOME/shares/remote; dir=$mnt/drive_c; mount_share fs "$mnt" stop ;;
    entered | back) mnt=$HOME/shares/remote; remembered=$HOME/shares; mount_share fs "$mnt" stop ;;
    placed)
      mnt=$HOME/shares/remote
      mount_share fs "$mnt" stop
      printf '[FileDialog]\nshortcuts=file://%s/drive_c\n' "$mnt" >"$XDG_CONFIG_HOME/QtProject.conf"
      ;;
  esac
  rm -f "$memory"
  [[ -n $remembered ]] && echo "$remembered" >"$memory"
  cd "$dir"
  x11_spawn pid "$exe"
  cd - >/dev/null
  win=$(x11_wait_window "$pid" カヴロ) || fail "$what: no window"
  if [[ $what == inside ]]; then
    kill -USR1 "$fs"
    x11_poll "the share to stop" grep -q stopped "$(cat "$X11_TMP/log.$fs")" || fail "$what: the share did not stop"
  fi
  x11_atspi "$pid" "$what" "$mnt" "$plain" "$fs" "$(cat "$X11_TMP/log.$fs")" <<'PY' >"$X11_TMP/freeze.out" 2>&1 || { cat "$X11_TMP/freeze.out"; fail "$what: the dialog script failed"; }
what, mnt = sys.argv[2], sys.argv[3]
bound = max(3.0, float(sys.argv[4]) + 2.0)
status = find(app, "status bar")


def answers(when):
    # Answered on the window's thread: a frozen one answers nothing.
    asked = time.monotonic()
    try:
        status.name
        [c.name for c in status]
    except Exception as e:
        fail("%s: no answer (%s)" % (when, e))
    if time.monotonic() - asked > 1.5:
        fail("%s: the window took %.2f s to answer" % (when, time.monotonic() - asked))


def told_not_found(when):
    # The window keeps answering meanwhile; nothing is found there in time,
    # and the dialog says so with Qt's own box, then stays.
    for _ in range(10):
        answers(when)
        time.sleep(0.1)
    alert = wait_for(lambda: find_now(app, "alert"), "the not-found box " + when)
    press(find(alert, "push button", "OK"))
    wait_for(lambda: not showing(alert), "the not-found box to close")
    answers("after the box")


def row(name):
    for role in ("list item", "table cell"):
        found = find_now(dialog, role, name)
        if found is not None and showing(found):
            return found


def stop_share():
    import os, signal
    os.kill(int(sys.argv[5]), signal.SIGUSR1)
    wait_for(lambda: "stopped" in open(sys.argv[6]).read(), "the share to stop")


start = time.monotonic()
press(find(app, "push button", "ファイル読み込み"))
dialog = wait_for(lambda: (lambda d: d if d is not None and showing(d) else None)(find_now(app, "dialog")),
                  "the open dialog", timeout=bound)
if time.monotonic() - start > bound:
    fail("the dialog took %.2f s to show" % (time.monotonic() - start))
for _ in range(5):
    answers("with the dialog up")
    time.sleep(0.1)
if what == "typed":
    wait_for(lambda: focused_text(dialog), "the file name field to have the focus")
    typed = mnt + "/drive_c/KAV01.SAV"
    xdo("type", "--delay", "2", typed)
    answers("after typing")
    xdo("key", "Return")
    told_not_found("after Return")
if what in ("entered", "placed"):
    import os

    # The share in the list (entered), or its place in the side panel.
    name, clicks = (os.path.basename(mnt), "2") if what == "entered" else ("drive_c", "1")
    share = wait_for(lambda: row(name), "the share's row")
    stop_share()
    e = share.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdo("mousemove", str(e.x + e.width // 2), str(e.y + e.height // 2), "click", "--repeat", clicks, "1")
    # Not entered: the dialog stays where it was.
    told_not_found("after the click")
    if what == "entered" and row(name) is None:
        fail("the dialog left the folder it showed")
if what == "back":
    import os

    def button(name):
        found = find_now(dialog, "push button", name)
        return found if found is not None and showing(found) else None

    def shown_folder():
        # The look-in list shows the folder shown, in full.
        look = find(dialog, "combo box")
        return look.name or text(look)

    def not_found(when, stay):
        told_not_found(when)
        if shown_folder() != stay:
            fail("%s: the dialog left %s for %r" % (when, stay, shown_folder()))

    def double_click(name):
        found = wait_for(lambda: row(name), "the row " + name)
        e = found.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        xdo("mousemove", str(e.x + e.width // 2), str(e.y + e.height // 2), "click", "--repeat", "2", "1")

    def go(acc, folder, what):
        press(acc)
        wait_for(lambda: shown_folder() == folder, "%s: %s (%r)" % (what, folder, shown_folder()))

    up = wait_for(lambda: button("親ディレクトリ"), "the up button")
    back = wait_for(lambda: button("戻る"), "the back button")
    forward = wait_for(lambda: button("進む"), "the forward button")
    above = os.path.dirname(mnt)
    double_click(os.path.basename(mnt))
    wait_for(lambda: shown_folder() == mnt, "the share entered (%r)" % shown_folder())
    go(up, above, "up")
    # Qt's history, as before: Back returns, and Forward, its buttons
    # enabled as Qt has them.
    go(back, mnt, "Back")
    if not forward.getState().contains(pyatspi.STATE_ENABLED):
        fail("Forward disabled after Back")
    go(forward, above, "Forward")
    if forward.getState().contains(pyatspi.STATE_ENABLED):
        fail("Forward enabled at the history's end")
    go(back, mnt, "Back")
    double_click("drive_c")
    inside = mnt + "/drive_c"
    wait_for(lambda: shown_folder() == inside, "the share's folder entered (%r)" % shown_folder())
    stop_share()
    press(back)
    not_found("after Back", inside)
    # The look-in list shows the folders above the one shown, in full.
    look = find(dialog, "combo box")
    e = look.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdo("mousemove", str(e.x + e.width // 2), str(e.y + e.height // 2), "click", "1")
    item = wait_for(lambda: (lambda i: i if i is not None and showing(i) else None)(find_now(look, "list item", mnt)),
                    "the share in the look-in list")
    e = item.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdo("mousemove", str(e.x + e.width // 2), str(e.y + e.height // 2), "click", "1")
    not_found("after the look-in list", inside)
    press(up)
    not_found("after the up button", inside)
xdo("key", "Escape")
wait_for(lambda: not showing(dialog), "the dialog to close", timeout=5)
for _ in range(5):
    answers("after the dialog")
    time.sleep(0.1)
print("%s: ok" % what)
PY
  cat "$X11_TMP/freeze.out"
  x11_close "$win" || fail "$what: the editor's window did not go"
  # A new start at once: the old one's lock is free, whatever is left of it.
  cd "$HOME/elsewhere"
  x11_spawn again "$exe"
  cd - >/dev/null
  x11_wait_window "$again" カヴロ >/dev/null || fail "$what: a new start got no window"
  x11_close "$(x11_find_window "$again" カヴロ)" "$again" || fail "$what: the new start did not end"
  x11_wait_gone "$again" >/dev/null || true
  # Killing the file system aborts its connection: whatever still waits on
  # it ends.
  kill -9 "$fs"
  x11_wait_gone "$fs" >/dev/null 2>&1 || true
  umount -l "$mnt" 2>/dev/null || true
  rm -f "$XDG_CONFIG_HOME/QtProject.conf"
  x11_wait_gone "$pid" >/dev/null || fail "$what: the editor did not end"
  rmdir "$mnt" 2>/dev/null || true
  echo "ok: $what"
}
freeze home
freeze typed
freeze inside
freeze entered
freeze placed
freeze back
echo "ok: the dialog shows at once whatever the shares do"
