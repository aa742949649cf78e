#!/usr/bin/python3
"""A stand-in desktop portal with global shortcuts, on the test's own session bus.

Owns org.freedesktop.portal.Desktop and offers org.freedesktop.portal.GlobalShortcuts
(version 1) at /org/freedesktop/portal/desktop as a desktop that has them does:
CreateSession and BindShortcuts each return a Request object and answer with its Response
signal, the session is an org.freedesktop.portal.Session object with Close and Closed, and
presses come as Activated (then Deactivated) on the session.

With --tray it also plays the desktop's notification area (org.kde.StatusNotifierWatcher with
a host registered), as a Plasma desktop has one beside its portal.

Tells what happens as JSON lines on standard output:
  {"event": "ready"}                                       the names are owned
  {"event": "registered", "app_id": id}                   a program outside a sandbox named itself
  {"event": "session", "session": path}                   a session was created
  {"event": "bound", "session": path, "shortcuts": [{"id", "description", "preferred_trigger"}],
   "parent_window": text}                                   BindShortcuts was answered
  {"event": "done", "do": what}                           a command below was carried out
Takes commands as JSON lines on standard input:
  {"do": "activate", "id": id}     a press of the shortcut `id` (Activated, Deactivated)
  {"do": "change", "trigger": t}   the person gave the shortcuts another key (ShortcutsChanged)
  {"do": "close"}                  the portal ends the session (Closed)

Options:
  --trigger TEXT   the key it says it bound (trigger_description); by default the preferred
                   trigger as asked for
  --refuse         the person says no to the binding (Response 1)
  --tray           the notification area as well
"""

import argparse
import json
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL = 'org.freedesktop.portal.Desktop'
DESKTOP = '/org/freedesktop/portal/desktop'
SHORTCUTS = 'org.freedesktop.portal.GlobalShortcuts'
REQUEST = 'org.freedesktop.portal.Request'
SESSION = 'org.freedesktop.portal.Session'
REGISTRY = 'org.freedesktop.host.portal.Registry'
WATCHER = 'org.kde.StatusNotifierWatcher'


def say(**event):
    print(json.dumps(event, ensure_ascii=False), flush=True)


def sender_part(sender):
    return sender[1:].replace('.', '_')


class Request(dbus.service.Object):
    """One request: its Response goes out once the method's reply has."""

    def __init__(self, bus, path, code, results):
        super().__init__(bus, path)
        GLib.idle_add(self._answer, code, results)

    def _answer(self, code, results):
        self.Response(dbus.UInt32(code), results)
        self.remove_from_connection()
        return False

    @dbus.service.method(REQUEST, in_signature='', out_signature='')
    def Close(self):
        pass

    @dbus.service.signal(REQUEST, signature='ua{sv}')
    def Response(self, code, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.path = path
        self.shortcuts = []  # (id, description, trigger)
        self.open = True

    @dbus.service.method(SESSION, in_signature='', out_signature='')
    def Close(self):
        self.open = False

    @dbus.service.signal(SESSION, signature='a{sv}')
    def Closed(self, details):
        pass

    def listed(self):
        return dbus.Array(
            [dbus.Struct((id_, dbus.Dictionary({'description': description, 'trigger_description': trigger},
                                               signature='sv')), signature='sa{sv}')
             for id_, description, trigger in self.shortcuts],
            signature='(sa{sv})')


class Portal(dbus.service.Object):
    def __init__(self, bus, options):
        super().__init__(bus, DESKTOP)
        self.bus = bus
        self.options = options
        self.sessions = {}

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        if interface == SHORTCUTS and name == 'version':
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException(f'no property {interface}.{name}',
                                            name='org.freedesktop.DBus.Error.UnknownProperty')

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return dbus.Dictionary({'version': dbus.UInt32(1)} if interface == SHORTCUTS else {}, signature='sv')

    def _request(self, sender, options, code, results):
        path = f'{DESKTOP}/request/{sender_part(sender)}/{options["handle_token"]}'
        Request(self.bus, path, code, results)
        return dbus.ObjectPath(path)

    @dbus.service.method(REGISTRY, in_signature='sa{sv}', out_signature='')
    def Register(self, app_id, options):
        say(event='registered', app_id=str(app_id))

    @dbus.service.method(SHORTCUTS, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
    def CreateSession(self, options, sender=None):
        path = f'{DESKTOP}/session/{sender_part(sender)}/{options["session_handle_token"]}'
        self.sessions[path] = Session(self.bus, path)
        say(event='session', session=path)
        return self._request(sender, options, 0, dbus.Dictionary({'session_handle': path}, signature='sv'))

    @dbus.service.method(SHORTCUTS, in_signature='oa(sa{sv})sa{sv}', out_signature='o', sender_keyword='sender')
    def BindShortcuts(self, session_handle, shortcuts, parent_window, options, sender=None):
        session = self.sessions[str(session_handle)]
        asked = [{'id': str(id_), **{str(k): str(v) for k, v in props.items()}} for id_, props in shortcuts]
        say(event='bound', session=str(session_handle), shortcuts=asked, parent_window=str(parent_window))
        if self.options.refuse:
            return self._request(sender, options, 1, dbus.Dictionary({}, signature='sv'))
        session.shortcuts = [(s['id'], s.get('description', ''), self.options.trigger or s.get('preferred_trigger', ''))
                             for s in asked]
        return self._request(sender, options, 0, dbus.Dictionary({'shortcuts': session.listed()}, signature='sv'))

    @dbus.service.method(SHORTCUTS, in_signature='oa{sv}', out_signature='o', sender_keyword='sender')
    def ListShortcuts(self, session_handle, options, sender=None):
        session = self.sessions[str(session_handle)]
        return self._request(sender, options, 0, dbus.Dictionary({'shortcuts': session.listed()}, signature='sv'))

    @dbus.service.signal(SHORTCUTS, signature='osta{sv}')
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature='osta{sv}')
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature='oa(sa{sv})')
    def ShortcutsChanged(self, session_handle, shortcuts):
        pass

    def command(self, line):
        command = json.loads(line)
        what = command['do']
        for session in [s for s in self.sessions.values() if s.open]:
            handle = dbus.ObjectPath(session.path)
            if what == 'activate':
                stamp = dbus.UInt64(int(time.monotonic() * 1000))
                self.Activated(handle, command['id'], stamp, dbus.Dictionary({}, signature='sv'))
                self.Deactivated(handle, command['id'], stamp, dbus.Dictionary({}, signature='sv'))
            elif what == 'change':
                session.shortcuts = [(id_, d, command['trigger']) for id_, d, _ in session.shortcuts]
                self.ShortcutsChanged(handle, session.listed())
            elif what == 'close':
                session.open = False
                session.Closed(dbus.Dictionary({}, signature='sv'))
        say(event='done', do=what)


WATCHER_XML = f'''<node>
  <interface name="{WATCHER}">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{{sv}}" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg type="s" direction="out"/></method>
  </interface>
</node>'''


class TrayWatcher(dbus.service.Object):
    """The notification area's registry, with a host: Qt then gives the program a tray icon."""

    def __init__(self, bus):
        super().__init__(bus, '/StatusNotifierWatcher')
        self.items = []

    def _properties(self):
        return {'RegisteredStatusNotifierItems': dbus.Array(self.items, signature='s'),
                'IsStatusNotifierHostRegistered': dbus.Boolean(True), 'ProtocolVersion': dbus.Int32(0)}

    @dbus.service.method('org.freedesktop.DBus.Introspectable', in_signature='', out_signature='s')
    def Introspect(self):
        return WATCHER_XML

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        return self._properties()[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return dbus.Dictionary(self._properties(), signature='sv')

    @dbus.service.method(WATCHER, in_signature='s', out_signature='')
    def RegisterStatusNotifierItem(self, service):
        self.items.append(service)
        self.StatusNotifierItemRegistered(service)

    @dbus.service.method(WATCHER, in_signature='s', out_signature='')
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature='s')
    def StatusNotifierItemRegistered(self, service):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--trigger')
    parser.add_argument('--refuse', action='store_true')
    parser.add_argument('--tray', action='store_true')
    options = parser.parse_args()

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    portal = Portal(bus, options)
    # Held while the loop runs: a name whose object goes is given up.
    held = [dbus.service.BusName(PORTAL, bus, do_not_queue=True)]
    if options.tray:
        held += [TrayWatcher(bus), dbus.service.BusName(WATCHER, bus, do_not_queue=True)]

    def on_input(source, condition):
        line = sys.stdin.readline()
        if not line:  # the test ended: so does the portal
            loop.quit()
            return False
        if line.strip():
            portal.command(line)
        return True

    GLib.io_add_watch(sys.stdin, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_input)
    say(event='ready')
    loop.run()


if __name__ == '__main__':
    main()
