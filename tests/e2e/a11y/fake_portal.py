#!/usr/bin/python3
"""A stand-in for the desktop's file chooser portal, on the session bus.

    fake_portal.py <folder>

Owns org.freedesktop.portal.Desktop and answers the file chooser's
OpenFile and SaveFile as the desktop's portal does, with a request object
whose Response signal carries the answer.  GLib asks the same portal about
the network where the desktop asks for portals (GTK_USE_PORTAL=1): it is
told that the network is there and that every address is reached directly.  It shows nothing: the nth request
(from 1) is written to <folder>/request-<n>.json (method, parent window,
title and options), and answered once the test writes <folder>/answer-<n>:
a file address to choose, or nothing to cancel.  <folder>/ready is written
once the name is owned.
"""
import json
import os
import sys

import dbus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
CHOOSER = "org.freedesktop.portal.FileChooser"
REQUEST = "org.freedesktop.portal.Request"
NETWORK = "org.freedesktop.portal.NetworkMonitor"
PROXY = "org.freedesktop.portal.ProxyResolver"
FULL_CONNECTIVITY = 4
PROPERTIES = {
    CHOOSER: {"version": dbus.UInt32(3)},
    NETWORK: {"version": dbus.UInt32(3), "available": dbus.Boolean(True), "metered": dbus.Boolean(False),
              "connectivity": dbus.UInt32(FULL_CONNECTIVITY)},
    PROXY: {"version": dbus.UInt32(1)},
}


def plain(value):
    """A D-Bus value as JSON: byte arrays (paths) as text without their NUL."""
    if isinstance(value, dbus.Array) and value.signature == "y":
        return bytes(value).rstrip(b"\0").decode("utf-8", "replace")
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (int, float)):
        return value
    return str(value)


class Request(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.closed = False

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        self.closed = True


class Chooser(dbus.service.Object):
    def __init__(self, bus, folder):
        super().__init__(bus, PATH)
        self.bus = bus
        self.folder = folder
        self.count = 0

    def ask(self, method, parent, title, options, sender):
        self.count += 1
        n = self.count
        token = str(options.get("handle_token", "t%d" % n))
        caller = sender[1:].replace(".", "_")
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (caller, token)
        request = Request(self.bus, path)
        with open(os.path.join(self.folder, "request-%d.json.part" % n), "w") as f:
            json.dump({"method": method, "parent": str(parent), "title": str(title), "options": plain(options)}, f)
        os.rename(os.path.join(self.folder, "request-%d.json.part" % n),
                  os.path.join(self.folder, "request-%d.json" % n))
        answer = os.path.join(self.folder, "answer-%d" % n)

        def answer_when_told():
            if request.closed:
                return False
            if not os.path.exists(answer):
                return True
            with open(answer) as f:
                uri = f.read().strip()
            signal = dbus.lowlevel.SignalMessage(path, REQUEST, "Response")
            signal.set_destination(sender)
            if uri:
                signal.append(dbus.UInt32(0), dbus.Dictionary({"uris": dbus.Array([uri], signature="s")},
                                                               signature="sv"), signature="ua{sv}")
            else:
                signal.append(dbus.UInt32(1), dbus.Dictionary({}, signature="sv"), signature="ua{sv}")
            self.bus.send_message(signal)
            return False

        GLib.timeout_add(50, answer_when_told)
        return dbus.ObjectPath(path)

    @dbus.service.method(CHOOSER, in_signature="ssa{sv}", out_signature="o", sender_keyword="sender")
    def OpenFile(self, parent, title, options, sender=None):
        return self.ask("OpenFile", parent, title, options, sender)

    @dbus.service.method(CHOOSER, in_signature="ssa{sv}", out_signature="o", sender_keyword="sender")
    def SaveFile(self, parent, title, options, sender=None):
        return self.ask("SaveFile", parent, title, options, sender)

    @dbus.service.method(NETWORK, in_signature="", out_signature="b")
    def GetAvailable(self):
        return True

    @dbus.service.method(NETWORK, in_signature="", out_signature="b")
    def GetMetered(self):
        return False

    @dbus.service.method(NETWORK, in_signature="", out_signature="u")
    def GetConnectivity(self):
        return dbus.UInt32(FULL_CONNECTIVITY)

    @dbus.service.method(NETWORK, in_signature="", out_signature="a{sv}")
    def GetStatus(self):
        return dbus.Dictionary({k: v for k, v in PROPERTIES[NETWORK].items() if k != "version"}, signature="sv")

    @dbus.service.method(NETWORK, in_signature="su", out_signature="b")
    def CanReach(self, hostname, port):
        return True

    @dbus.service.method(PROXY, in_signature="s", out_signature="as")
    def Lookup(self, uri):
        return dbus.Array(["direct://"], signature="s")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if name in PROPERTIES.get(interface, {}):
            return PROPERTIES[interface][name]
        raise dbus.exceptions.DBusException("no property " + name,
                                            name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(PROPERTIES.get(interface, {}), signature="sv")


def main():
    folder = sys.argv[1]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    chooser = Chooser(bus, folder)
    with open(os.path.join(folder, "ready"), "w") as f:
        f.write("ready\n")
    GLib.MainLoop().run()
    del name, chooser


if __name__ == "__main__":
    main()
