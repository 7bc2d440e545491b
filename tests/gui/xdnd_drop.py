#!/usr/bin/python3
"""Drops a file onto an X window at a screen point, as a file manager would (XDND, version 5).

Wine's X11 driver turns such a drop into WM_DROPFILES for the window under the point, which
is how a user drops a file from the desktop onto the program. Only libX11 through ctypes,
so the test needs no extra packages.

    xdnd_drop.py WINDOW_ID X Y /path/to/file
"""

import ctypes
import ctypes.util
import sys
import time
import urllib.parse

CLIENT_MESSAGE, SELECTION_REQUEST, SELECTION_NOTIFY = 33, 30, 31
XA_ATOM = 4
PROP_MODE_REPLACE = 0

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
    [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
x11.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class SelectionRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                ("time", ctypes.c_ulong)]


class SelectionNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessage), ("request", SelectionRequest),
                ("pad", ctypes.c_long * 24)]


def drop(target, x, y, path, timeout=20.0):
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("no X display")
    atom = lambda name: x11.XInternAtom(display, name.encode(), 0)
    root = x11.XDefaultRootWindow(display)
    source = x11.XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)
    uri_list = atom("text/uri-list")
    selection = atom("XdndSelection")
    x11.XSetSelectionOwner(display, selection, source, 0)
    payload = ("file://" + urllib.parse.quote(path) + "\r\n").encode()

    def send(name, *data):
        message = ClientMessage(type=CLIENT_MESSAGE, window=target, message_type=atom(name), format=32)
        for i, value in enumerate(data):
            message.l[i] = value
        x11.XSendEvent(display, target, 0, 0, ctypes.byref(message))
        x11.XFlush(display)

    send("XdndEnter", source, 5 << 24, uri_list, 0, 0)
    send("XdndPosition", source, 0, (x << 16) | y, 0, atom("XdndActionCopy"))
    dropped = finished = False
    accepted = None
    deadline = time.monotonic() + timeout
    event = Event()
    while not finished and time.monotonic() < deadline:
        if not x11.XPending(display):
            time.sleep(0.01)
            continue
        x11.XNextEvent(display, ctypes.byref(event))
        if event.type == SELECTION_REQUEST:
            request = event.request
            reply = SelectionNotify(type=SELECTION_NOTIFY, requestor=request.requestor, selection=request.selection,
                                    target=request.target, property=0, time=request.time)
            if request.target == uri_list:
                x11.XChangeProperty(display, request.requestor, request.property, uri_list, 8,
                                    PROP_MODE_REPLACE, payload, len(payload))
                reply.property = request.property
            elif request.target == atom("TARGETS"):
                targets = (ctypes.c_ulong * 1)(uri_list)
                x11.XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32,
                                    PROP_MODE_REPLACE, ctypes.cast(targets, ctypes.c_char_p), 1)
                reply.property = request.property
            x11.XSendEvent(display, request.requestor, 0, 0, ctypes.byref(reply))
            x11.XFlush(display)
        elif event.type == CLIENT_MESSAGE:
            kind = event.client.message_type
            if kind == atom("XdndStatus") and not dropped:
                accepted = bool(event.client.l[1] & 1)
                if not accepted:
                    break
                send("XdndDrop", source, 0, 0)
                dropped = True
            elif kind == atom("XdndFinished"):
                finished = True
    x11.XCloseDisplay(display)
    if accepted is False:
        raise RuntimeError("the window refused the drop")
    if not dropped:
        raise RuntimeError("no XdndStatus from the window")
    return finished


def main(argv):
    if len(argv) != 5:
        print(__doc__)
        return 2
    drop(int(argv[1], 0), int(argv[2]), int(argv[3]), argv[4])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
