#!/usr/bin/env python3
"""Starts the program, waits for its main window and for the home hub, then types keys.

    exit_keys_probe.py TRACE_FILE KEYS -- program args...

KEYS is a comma-separated list of X keysym names ("Escape", "Right", "Return", "BackSpace")
and pauses ("wait:MS"). The keys go to the window through the XTEST extension once the
start-up trace names the route "/home". Prints one JSON line: {"event": "exited", "code": N},
{"event": "alive"} when the program still runs 4 s after the keys, or {"event": "timeout"}.
"""
import json
import os
import select
import subprocess
import sys
import time

from Xlib import X, XK, display, error
from Xlib.ext import xtest


def emit(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def window_pid(window, pid_atom):
    try:
        prop = window.get_full_property(pid_atom, 0)
    except error.XError:
        return None
    if prop is None or len(prop.value) == 0:
        return None
    return int(prop.value[0])


def trace_has(path, step):
    try:
        with open(path, encoding="utf-8") as f:
            return any(line.split(" ", 1)[-1].strip() == step for line in f)
    except OSError:
        return False


def main():
    trace, keys = sys.argv[1], sys.argv[2].split(",")
    args = sys.argv[3:]
    if args and args[0] == "--":
        args = args[1:]
    d = display.Display()
    root = d.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    d.sync()
    pid_atom = d.intern_atom("_NET_WM_PID")
    child = subprocess.Popen(args)
    try:
        deadline = time.monotonic() + 30
        mapped = None
        while mapped is None:
            if child.poll() is not None:
                emit({"event": "exited", "code": child.returncode})
                return 0
            if time.monotonic() > deadline:
                emit({"event": "timeout"})
                return 1
            if d.pending_events() == 0:
                select.select([d.fileno()], [], [], 0.05)
                continue
            ev = d.next_event()
            if ev.type == X.MapNotify and window_pid(ev.window, pid_atom) == child.pid:
                mapped = ev.window
        while not trace_has(trace, "route /home"):
            if time.monotonic() > deadline or child.poll() is not None:
                emit({"event": "timeout"})
                return 1
            time.sleep(0.05)
        # The hub starts after its first frame; give it a moment, then type.
        time.sleep(1.5)
        mapped.set_input_focus(X.RevertToParent, X.CurrentTime)
        d.sync()
        for key in keys:
            if key.startswith("wait:"):
                time.sleep(int(key[5:]) / 1000.0)
                continue
            code = d.keysym_to_keycode(XK.string_to_keysym(key))
            xtest.fake_input(d, X.KeyPress, code)
            d.sync()
            time.sleep(0.05)
            xtest.fake_input(d, X.KeyRelease, code)
            d.sync()
            time.sleep(0.25)
        try:
            code = child.wait(timeout=4)
            emit({"event": "exited", "code": code})
        except subprocess.TimeoutExpired:
            emit({"event": "alive"})
        return 0
    finally:
        if child.poll() is None:
            child.kill()
            child.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())
