#!/usr/bin/env python3
"""A freedesktop settings portal on the session bus that answers only the colour scheme.

    stub_portal.py <initial color-scheme>

Prints "ready" once it owns org.freedesktop.portal.Desktop; each line "set N" on stdin changes
the value and emits SettingChanged.
"""
import sys
import threading

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IFACE = "org.freedesktop.portal.Settings"


class Settings(dbus.service.Object):
    def __init__(self, bus, value):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.value = value

    @dbus.service.method(IFACE, in_signature="ss", out_signature="v")
    def Read(self, group, key):
        if group == "org.freedesktop.appearance" and key == "color-scheme":
            # The portal's Read wraps the value in a second variant.
            return dbus.UInt32(self.value, variant_level=2)
        raise dbus.exceptions.DBusException("not found", name="org.freedesktop.portal.Error.NotFound")

    @dbus.service.signal(IFACE, signature="ssv")
    def SettingChanged(self, group, key, value):
        pass

    def change(self, value):
        self.value = value
        self.SettingChanged("org.freedesktop.appearance", "color-scheme", dbus.UInt32(value, variant_level=1))
        return False


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
    settings = Settings(bus, int(sys.argv[1]))
    loop = GLib.MainLoop()

    def read_stdin():
        for line in sys.stdin:
            words = line.split()
            if len(words) == 2 and words[0] == "set":
                GLib.idle_add(settings.change, int(words[1]))
        GLib.idle_add(loop.quit)

    threading.Thread(target=read_stdin, daemon=True).start()
    print("ready", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    main()
