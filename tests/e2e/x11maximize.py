"""Asks the window manager to maximize a window, as its maximize button does.

Sends _NET_WM_STATE (add _NET_WM_STATE_MAXIMIZED_VERT and _HORZ) for the
window to the root window.

Usage: /usr/bin/python3 x11maximize.py WINDOW_ID   (on $DISPLAY)
"""
import ctypes
import ctypes.util
import sys

from x11close import _CLIENT_MESSAGE, _SUBSTRUCTURE_NOTIFY, _SUBSTRUCTURE_REDIRECT, _Event


def request_maximize(window):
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
        ev.xclient.message_type = x.XInternAtom(dpy, b"_NET_WM_STATE", 0)
        ev.xclient.format = 32
        ev.xclient.l[0] = 1  # _NET_WM_STATE_ADD
        ev.xclient.l[1] = x.XInternAtom(dpy, b"_NET_WM_STATE_MAXIMIZED_VERT", 0)
        ev.xclient.l[2] = x.XInternAtom(dpy, b"_NET_WM_STATE_MAXIMIZED_HORZ", 0)
        ev.xclient.l[3] = 2  # a direct request, as from a pager or the user
        if not x.XSendEvent(dpy, x.XDefaultRootWindow(dpy), 0,
                            _SUBSTRUCTURE_NOTIFY | _SUBSTRUCTURE_REDIRECT, ctypes.byref(ev)):
            raise RuntimeError("XSendEvent failed")
        x.XFlush(dpy)
    finally:
        x.XCloseDisplay(dpy)


if __name__ == "__main__":
    request_maximize(int(sys.argv[1], 0))
