#!/usr/bin/env python3
"""Waits for a top-level window with the given title and presses its close box, the way a window
manager does: a WM_DELETE_WINDOW message. With a COMMAND, runs it (a screenshot) once the window has
shown, before closing it. Usage: close-window.py TITLE [SECONDS [COMMAND]]"""
import subprocess
import sys
import time

from Xlib import X, display, error, protocol


def find(node, title, d):
    try:
        name = node.get_full_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
        # wine without a window manager names its windows with WM_NAME alone
        text = name.value.decode("utf-8") if name is not None else node.get_wm_name()
        if text == title:
            return node
        children = node.query_tree().children
    except error.BadWindow:
        return None  # gone while we looked (a splash, a program's short-lived helper windows)
    for child in children:
        found = find(child, title, d)
        if found is not None:
            return found
    return None


def viewable(window):
    try:
        return window.get_attributes().map_state == X.IsViewable
    except error.BadWindow:
        return False


def main():
    title = sys.argv[1]
    deadline = time.monotonic() + float(sys.argv[2] if len(sys.argv) > 2 else 30)
    d = display.Display()
    window = None
    while window is None or not viewable(window):
        if time.monotonic() > deadline:
            sys.exit(f"nessuna finestra «{title}»")
        time.sleep(0.1)
        window = find(d.screen().root, title, d)
    if len(sys.argv) > 3:
        time.sleep(2)  # painted
        subprocess.run(sys.argv[3], shell=True, check=True)
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.flush()


main()
