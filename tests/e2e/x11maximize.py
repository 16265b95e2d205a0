"""Asks the window manager to maximize a window, as its maximize button does.

Sends _NET_WM_STATE (add _NET_WM_STATE_MAXIMIZED_VERT and _HORZ) for the
window to the root window.

Usage: /usr/bin/python3 x11maximize.py WINDOW_ID   (on $DISPLAY)
"""
import sys

from x11close import send_to_root


def request_maximize(window):
    # _NET_WM_STATE_ADD of both directions; a direct request, as from a pager
    # or the user.
    send_to_root(window, b"_NET_WM_STATE",
                 [1, b"_NET_WM_STATE_MAXIMIZED_VERT", b"_NET_WM_STATE_MAXIMIZED_HORZ", 2])


if __name__ == "__main__":
    request_maximize(int(sys.argv[1], 0))
