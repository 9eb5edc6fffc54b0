#!/usr/bin/env python3
"""A stand-in StatusNotifierWatcher and host for the real-desktop scenarios, and a small client.

  sni_watcher.py serve <log>         owns org.kde.StatusNotifierWatcher on the session bus, with a
                                     host registered, and writes one line to <log> per event:
                                     "ready", "registered <service>", "unregistered <service>",
                                     "newicon <service> <seconds>"
  sni_watcher.py items               the registered items, one per line
  sni_watcher.py get <service> <property>
                                     one property of an item (ToolTip: its title)
  sni_watcher.py icon <service>      a digest of the item's IconPixmap
  sni_watcher.py icons <service> <n> <gap>
                                     n such digests, gap seconds apart, one per line
  sni_watcher.py call <service> <Activate|SecondaryActivate|ContextMenu>
                                     what a panel sends for a click on the item
"""
import hashlib
import sys
import time

import dbus
import dbus.service

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
ITEM_PATH = "/StatusNotifierItem"
PROPERTIES = "org.freedesktop.DBus.Properties"

# Qt reads IsStatusNotifierHostRegistered through the introspection data: the property must be
# described there, or Qt keeps to the XEmbed tray.
INTROSPECTION = """<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="xml" type="s" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface" type="s" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface" type="s" direction="in"/>
      <arg name="values" type="a{sv}" direction="out"/>
    </method>
  </interface>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class Watcher(dbus.service.Object):
    def __init__(self, bus, log):
        self.bus = bus
        self.log = log
        self.items = {}  # service name -> unique owner
        super().__init__(bus, WATCHER_PATH)
        bus.add_signal_receiver(self.owner_changed, signal_name="NameOwnerChanged",
                                dbus_interface="org.freedesktop.DBus")
        bus.add_signal_receiver(self.new_icon, signal_name="NewIcon", dbus_interface=ITEM,
                                sender_keyword="sender")

    def write(self, line):
        self.log.write(line + "\n")
        self.log.flush()

    @dbus.service.method("org.freedesktop.DBus.Introspectable", out_signature="s")
    def Introspect(self):
        return INTROSPECTION

    def properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(
                [name + ITEM_PATH for name in self.items], signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties()

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        name = sender if service.startswith("/") else service
        owner = self.bus.get_name_owner(name) if not name.startswith(":") else name
        self.items[name] = owner
        self.write("registered " + name)
        self.StatusNotifierItemRegistered(name)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, service):
        pass

    @dbus.service.signal(WATCHER)
    def StatusNotifierHostRegistered(self):
        pass

    def owner_changed(self, name, old, new):
        if name in self.items and not new:
            del self.items[name]
            self.write("unregistered " + name)
            self.StatusNotifierItemUnregistered(name)

    def new_icon(self, sender=None):
        names = [name for name, owner in self.items.items() if owner == sender]
        self.write("newicon %s %.3f" % (names[0] if names else sender, time.monotonic()))


def serve(log_path):
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    log = open(log_path, "a")
    watcher = Watcher(bus, log)
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
    watcher.write("ready")
    GLib.MainLoop().run()
    del name


def item(service):
    return dbus.SessionBus().get_object(service, ITEM_PATH, introspect=False)


def icon_digest(proxy):
    digest = hashlib.sha1()
    for width, height, data in proxy.Get(ITEM, "IconPixmap", dbus_interface=PROPERTIES):
        digest.update(b"%dx%d:" % (width, height))
        digest.update(bytes(data))
    return digest.hexdigest()


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "serve":
        serve(argv[2])
    elif command == "items":
        watcher = dbus.SessionBus().get_object(WATCHER, WATCHER_PATH)
        for name in watcher.Get(WATCHER, "RegisteredStatusNotifierItems", dbus_interface=PROPERTIES):
            print(name)
    elif command == "get":
        value = item(argv[2]).Get(ITEM, argv[3], dbus_interface=PROPERTIES)
        if argv[3] == "ToolTip":
            value = value[2]
        print(value)
    elif command == "icon":
        print(icon_digest(item(argv[2])))
    elif command == "icons":
        proxy = item(argv[2])
        for _ in range(int(argv[3])):
            print(icon_digest(proxy), flush=True)
            time.sleep(float(argv[4]))
    elif command == "call":
        getattr(item(argv[2]), argv[3])(dbus.Int32(10), dbus.Int32(10), dbus_interface=ITEM)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
