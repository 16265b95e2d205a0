"""Small AT-SPI helpers for the end-to-end tests (run with /usr/bin/python3)."""
import sys
import time

import pyatspi


def app_by_pid(pid, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.05)
    sys.exit("application %d not on the accessibility bus" % pid)


def find(root, role, name, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        hit = pyatspi.findDescendant(
            root, lambda a: a is not None and a.getRoleName() == role and a.name == name)
        if hit is not None:
            return hit
        time.sleep(0.05)
    sys.exit("no %s named %r" % (role, name))


def text(acc):
    t = acc.queryText()
    return t.getText(0, t.characterCount)


def press(acc):
    acc.queryAction().doAction(0)


def wait_for(cond, what, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        if cond():
            return
        time.sleep(0.02)
    sys.exit("timed out waiting for " + what)
