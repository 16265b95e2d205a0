"""Asks the window manager to close a window, as its close box does.

Sends _NET_CLOSE_WINDOW for the window to the root window; the window manager
then sends the client WM_DELETE_WINDOW. Unlike a key press (Alt+F4), it needs
no focus and names the window, so it cannot reach another window or none.

Usage: /usr/bin/python3 x11close.py WINDOW_ID   (on $DISPLAY)
"""
import ctypes
import ctypes.util
import sys

_CLIENT_MESSAGE = 33
_SUBSTRUCTURE_NOTIFY = 1 << 19
_SUBSTRUCTURE_REDIRECT = 1 << 20


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("l", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_to_root(window, message, data):
    """Sends the client message `message` about `window` to the root window,
    as pagers and the user's own actions do. Each of `data` (at most five) is
    a number, or an atom's name (bytes) to send as that atom."""
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(_Event)]
    x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(None)
    if not dpy:
        raise RuntimeError("cannot open the display")
    try:
        ev = _Event()
        ev.xclient.type = _CLIENT_MESSAGE
        ev.xclient.send_event = 1
        ev.xclient.window = window
        ev.xclient.message_type = x.XInternAtom(dpy, message, 0)
        ev.xclient.format = 32
        for i, value in enumerate(data):
            ev.xclient.l[i] = x.XInternAtom(dpy, value, 0) if isinstance(value, bytes) else value
        if not x.XSendEvent(dpy, x.XDefaultRootWindow(dpy), 0,
                            _SUBSTRUCTURE_NOTIFY | _SUBSTRUCTURE_REDIRECT, ctypes.byref(ev)):
            raise RuntimeError("XSendEvent failed")
        x.XFlush(dpy)
    finally:
        x.XCloseDisplay(dpy)


def request_close(window):
    # CurrentTime; a direct request, as from a pager or the user.
    send_to_root(window, b"_NET_CLOSE_WINDOW", [0, 2])


if __name__ == "__main__":
    request_close(int(sys.argv[1], 0))
