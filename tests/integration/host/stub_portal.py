#!/usr/bin/env python3
"""A freedesktop settings portal on the session bus that answers only the colour scheme and,
when given, the text scaling factor.

    stub_portal.py <initial color-scheme> [<text-scaling-factor>]

Prints "ready" once it owns org.freedesktop.portal.Desktop; each line "set N" on stdin changes
the colour scheme and "scale X" the text scaling factor, each emitting SettingChanged.
"""
import sys
import threading

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IFACE = "org.freedesktop.portal.Settings"
APPEARANCE = ("org.freedesktop.appearance", "color-scheme")
TEXT_SCALE = ("org.gnome.desktop.interface", "text-scaling-factor")


class Settings(dbus.service.Object):
    def __init__(self, bus, value, text_scale):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.value = value
        self.text_scale = text_scale

    @dbus.service.method(IFACE, in_signature="ss", out_signature="v")
    def Read(self, group, key):
        # The portal's Read wraps the value in a second variant.
        if (group, key) == APPEARANCE:
            return dbus.UInt32(self.value, variant_level=2)
        if (group, key) == TEXT_SCALE and self.text_scale is not None:
            return dbus.Double(self.text_scale, variant_level=2)
        raise dbus.exceptions.DBusException("not found", name="org.freedesktop.portal.Error.NotFound")

    @dbus.service.signal(IFACE, signature="ssv")
    def SettingChanged(self, group, key, value):
        pass

    def change(self, value):
        self.value = value
        self.SettingChanged(*APPEARANCE, dbus.UInt32(value, variant_level=1))
        return False

    def change_text_scale(self, value):
        self.text_scale = value
        self.SettingChanged(*TEXT_SCALE, dbus.Double(value, variant_level=1))
        return False


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
    text_scale = float(sys.argv[2]) if len(sys.argv) > 2 else None
    settings = Settings(bus, int(sys.argv[1]), text_scale)
    loop = GLib.MainLoop()

    def read_stdin():
        for line in sys.stdin:
            words = line.split()
            if len(words) == 2 and words[0] == "set":
                GLib.idle_add(settings.change, int(words[1]))
            elif len(words) == 2 and words[0] == "scale":
                GLib.idle_add(settings.change_text_scale, float(words[1]))
        GLib.idle_add(loop.quit)

    threading.Thread(target=read_stdin, daemon=True).start()
    print("ready", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    main()
