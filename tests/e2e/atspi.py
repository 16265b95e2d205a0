"""AT-SPI and xdotool helpers for the end-to-end tests (run with /usr/bin/python3).

Every wait polls with a timeout; a failed wait ends the test with a message.

Run as a program, `atspi.py PID [ARG...]` runs the test's script on its stdin
(x11_atspi in x11env.sh): see run_script; `atspi.py --listen OUT` records
events as a screen reader gets them: see listen.
"""
import subprocess
import sys
import time

import pyatspi

TIMEOUT = 15.0


def fail(msg):
    sys.exit("FAIL: " + msg)


def wait_for(cond, what, timeout=TIMEOUT):
    end = time.time() + timeout
    while time.time() < end:
        try:
            value = cond()
        except Exception:  # objects vanish and reappear while windows change
            value = None
        if value:
            return value
        time.sleep(0.02)
    fail("timed out waiting for " + what)


def settled(read, what, timeout=TIMEOUT):
    """read() once it gives the same value three times in a row, 0.1 s apart:
    a window the window manager is still moving or resizing reads each part
    at another moment."""
    end = time.time() + timeout
    last, same = None, 0
    while time.time() < end:
        try:
            now = read()
        except Exception:
            now = None
        same = same + 1 if now is not None and now == last else 0
        if same >= 2:
            return now
        last = now
        time.sleep(0.1)
    fail("timed out waiting for %s to hold still (last %r)" % (what, last))


def stays(read, what, period=0.5):
    """Watches read() for period seconds and fails the moment it differs from
    its first value: the check that something does NOT happen (a message box
    that must not open, a change that must not come). Such a check has to
    give the program time to act; it can miss a late change on a busy
    machine but never fails because the machine is slow."""
    first = read()
    end = time.time() + period
    while time.time() < end:
        now = read()
        if now != first:
            fail("%s: %r became %r" % (what, first, now))
        time.sleep(0.02)
    return first


def app_by_pid(pid, timeout=TIMEOUT):
    def look():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == pid:
                return app
        return None
    return wait_for(look, "application %d on the accessibility bus" % pid, timeout)


def find_now(root, role, name=None):
    return pyatspi.findDescendant(
        root, lambda a: a is not None and a.getRoleName() == role and (name is None or a.name == name))


def find(root, role, name=None, timeout=TIMEOUT):
    return wait_for(lambda: find_now(root, role, name), "a %s named %r" % (role, name), timeout)


def showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def text(acc):
    t = acc.queryText()
    return t.getText(0, t.characterCount)


def press(acc):
    acc.queryAction().doAction(0)


def xdo(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout.strip()


def click(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdo("mousemove", str(e.x + e.width // 2), str(e.y + e.height // 2), "click", "1")


def active_window_of(pid, not_title=None):
    """The active window's id when it belongs to pid (and is not titled not_title)."""
    try:
        w = xdo("getactivewindow")
        if int(xdo("getwindowpid", w)) != pid:
            return None
        if not_title is not None and xdo("getwindowname", w) == not_title:
            return None
        return w
    except (subprocess.CalledProcessError, ValueError):
        return None


def close_window(wid, gone, what):
    """Asks the window manager to close window wid, as its close box does, until gone() holds.

    The request names the window (no key press that focus could send elsewhere)
    and is repeated every second: a single one can come too early to be acted on.
    """
    from x11close import request_close
    end = time.time() + TIMEOUT
    while time.time() < end:
        request_close(int(wid))
        step = time.time() + 1.0
        while time.time() < min(step, end):
            try:
                if gone():
                    return
            except Exception:
                pass
            time.sleep(0.02)
    fail("timed out waiting for " + what)


def focused_text(root):
    return pyatspi.findDescendant(
        root, lambda a: a is not None and a.getRoleName() == "text"
        and a.getState().contains(pyatspi.STATE_FOCUSED))


def open_through_dialog(app, pid, path):
    """Presses Open, types path into the file dialog's name field, Enter."""
    press(find(app, "push button", "ファイル読み込み"))
    wait_for(lambda: active_window_of(pid, "カヴロ"), "the open dialog to be active")
    dialog = find(app, "dialog")
    wait_for(lambda: focused_text(dialog), "the file name field to have the focus")
    xdo("type", "--delay", "2", path)
    wait_for(lambda: text(focused_text(dialog)) == path, "the typed file name")
    xdo("key", "Return")
    wait_for(lambda: active_window_of(pid) and not active_window_of(pid, "カヴロ"),
             "the main window to be active again")


def set_box(box, value):
    """Clicks into a box, replaces its text by typing."""
    click(box)
    wait_for(lambda: box.getState().contains(pyatspi.STATE_FOCUSED), "focus in %s" % box.name)
    xdo("key", "ctrl+a")
    xdo("type", "--delay", "2", value)
    wait_for(lambda: text(box) == value, "%s to read %s" % (box.name, value))


def ok_message(app, text_shown, timeout=TIMEOUT):
    """Waits for a message box showing text_shown, presses its OK."""
    def look():
        for alert in pyatspi.findAllDescendants(app, lambda a: a is not None and a.getRoleName() == "alert"):
            if find_now(alert, "label", text_shown) is not None:
                return alert
        return None
    alert = wait_for(look, "a message box saying %r" % text_shown, timeout)
    press(find(alert, "push button", "OK"))
    wait_for(lambda: not showing(alert) or look() is None, "the message box to close")
    return alert


def listen(out):
    """Writes each event a screen reader acts on as a box comes up (a window
    activated, the focus moving, a window shown) to the file out, one line
    each: the event's type, the source's role and its process id. Runs until
    killed; prints "listening" once registered."""
    f = open(out, "w", buffering=1)

    def record(e):
        try:
            f.write("%s\t%s\t%d\n" % (e.type, e.source.getRoleName(), e.source.get_process_id()))
        except Exception:  # the source may be gone already
            pass
    pyatspi.Registry.registerEventListener(record, "window:activate", "focus:", "object:state-changed:showing")
    print("listening", flush=True)
    pyatspi.Registry.start()


def run_script():
    """Runs the Python on stdin with these helpers (pyatspi, sys and time among
    them) at hand, pid (sys.argv[1]) and app, that process on the accessibility
    bus. sys.argv[2:] are the further arguments."""
    source = sys.stdin.read()
    sys.argv[0] = "-"
    pid = int(sys.argv[1])
    names = {k: v for k, v in globals().items() if not k.startswith("__")}
    names.update(__name__="__main__", pid=pid, app=app_by_pid(pid))
    exec(compile(source, "<stdin>", "exec"), names)


if __name__ == "__main__":
    # Through the module, not this __main__ copy: a script that imports atspi
    # (or a module that does) shares its state.
    import atspi
    if sys.argv[1] == "--listen":
        atspi.listen(sys.argv[2])
    else:
        atspi.run_script()
