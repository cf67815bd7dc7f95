#!/usr/bin/env python3
"""Starts a program and watches its main window from outside, over X11.

    x11_probe.py [--grab FILE.ppm] -- program args...

Prints one JSON object per line. First, right after the program's window (found by
_NET_WM_PID) is mapped: {"event": "mapped", "window", "x", "y", "width", "height", "grab",
"icon"}, where "grab" summarises the window's visible pixels at that moment and "icon" is the
size of the first _NET_WM_ICON image. Then it reads commands on stdin:
"resize W H", "close" (a WM_DELETE_WINDOW client message), "unmap" and "map" (the window
hidden and shown again by another client, as a window manager does when it minimises and
restores), "term" (SIGTERM to the program), "wait" (for the exit, printing {"event": "exited", "code"}), "kill". If the program exits before mapping a window, it prints
the "exited" event and stops.
"""
import json
import os
import select
import signal
import subprocess
import sys
import time

from Xlib import X, Xatom, display, error, protocol


def emit(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def window_pid(d, window, pid_atom):
    try:
        prop = window.get_full_property(pid_atom, Xatom.CARDINAL)
    except error.XError:
        return None
    if prop is None or len(prop.value) == 0:
        return None
    return int(prop.value[0])


def grab(d, window, width, height, path):
    image = window.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    if isinstance(data, str):
        data = data.encode("latin-1")
    stride = width * 4
    lo = [255, 255, 255]
    hi = [0, 0, 0]
    black = 0
    count = 0
    for y in range(0, height, 6):
        row = y * stride
        for x in range(0, width, 6):
            i = row + x * 4
            b, g, r = data[i], data[i + 1], data[i + 2]
            for k, v in enumerate((r, g, b)):
                lo[k] = min(lo[k], v)
                hi[k] = max(hi[k], v)
            if r == 0 and g == 0 and b == 0:
                black += 1
            count += 1
    if path:
        rgb = bytearray(width * height * 3)
        rgb[0::3] = data[2::4][: width * height]
        rgb[1::3] = data[1::4][: width * height]
        rgb[2::3] = data[0::4][: width * height]
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (width, height))
            f.write(bytes(rgb))
    return {"min": lo, "max": hi, "blackFraction": black / max(count, 1), "samples": count}


def wait_exit(child, timeout):
    try:
        return child.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def main():
    args = sys.argv[1:]
    grab_path = None
    if args and args[0] == "--grab":
        grab_path = args[1]
        args = args[2:]
    if args and args[0] == "--":
        args = args[1:]
    d = display.Display()
    root = d.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    d.sync()
    pid_atom = d.intern_atom("_NET_WM_PID")
    child = subprocess.Popen(args)
    try:
        return watch(d, root, pid_atom, child, grab_path)
    finally:
        # Never leave the program behind, whatever happened here.
        if child.poll() is None:
            child.kill()
            wait_exit(child, 10)


def watch(d, root, pid_atom, child, grab_path):
    deadline = time.monotonic() + 30
    mapped = None
    while mapped is None:
        if child.poll() is not None:
            emit({"event": "exited", "code": child.returncode})
            return 0
        if time.monotonic() > deadline:
            child.kill()
            emit({"event": "timeout"})
            return 1
        if d.pending_events() == 0:
            select.select([d.fileno()], [], [], 0.05)
            continue
        ev = d.next_event()
        if ev.type == X.MapNotify and window_pid(d, ev.window, pid_atom) == child.pid:
            mapped = ev.window

    geometry = mapped.get_geometry()
    position = mapped.translate_coords(root, 0, 0)
    x, y = -position.x, -position.y
    # GetImage needs the whole rectangle on screen: grab the visible part.
    screen = root.get_geometry()
    width = max(0, min(geometry.width, screen.width - x))
    height = max(0, min(geometry.height, screen.height - y))
    summary = grab(d, mapped, width, height, grab_path) if width and height else None
    icon = None
    try:
        prop = mapped.get_full_property(d.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL)
        if prop is not None and len(prop.value) >= 2:
            icon = [int(prop.value[0]), int(prop.value[1])]
    except error.XError:
        pass
    emit({
        "event": "mapped",
        "window": mapped.id,
        "x": x,
        "y": y,
        "width": geometry.width,
        "height": geometry.height,
        "grab": summary,
        "icon": icon,
    })

    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "resize":
            mapped.configure(width=int(words[1]), height=int(words[2]))
            d.sync()
            emit({"event": "resized"})
        elif words[0] == "unmap":
            mapped.unmap()
            d.sync()
            emit({"event": "unmapped"})
        elif words[0] == "map":
            mapped.map()
            d.sync()
            emit({"event": "mapped-again"})
        elif words[0] == "term":
            child.send_signal(signal.SIGTERM)
            emit({"event": "sent"})
        elif words[0] == "close":
            protocols = d.intern_atom("WM_PROTOCOLS")
            delete = d.intern_atom("WM_DELETE_WINDOW")
            message = protocol.event.ClientMessage(
                window=mapped, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            mapped.send_event(message, event_mask=X.NoEventMask)
            d.sync()
            emit({"event": "sent"})
        elif words[0] == "wait":
            code = wait_exit(child, 20)
            emit({"event": "exited", "code": code} if code is not None else {"event": "timeout"})
            if code is not None:
                return 0
        elif words[0] == "kill":
            child.kill()
            emit({"event": "exited", "code": wait_exit(child, 10)})
            return 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
