#!/usr/bin/python3
"""A stand-in desktop portal on the session bus, for the tests: answers
org.freedesktop.portal.Screenshot as told and, when asked to, offers
org.freedesktop.portal.GlobalShortcuts, whose shortcuts a test activates
with a call of org.quillmark.TestPortal.Activate(id).

  fake_portal.py --log FILE [--screenshot grant:PNG|refuse|fail|silent]
                 [--shortcuts] [--grant-shortcuts yes|no]

grant:PNG hands over a fresh copy of PNG (in $XDG_RUNTIME_DIR) each time;
refuse answers 1 (the user said no); fail answers 2; silent never answers.
Each request is written to the log as one line: the method and its options.
"""
import argparse
import os
import shutil
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL = 'org.freedesktop.portal.Desktop'
PATH = '/org/freedesktop/portal/desktop'
SHORTCUTS = 'org.freedesktop.portal.GlobalShortcuts'
SCREENSHOT = 'org.freedesktop.portal.Screenshot'


class Request(dbus.service.Object):
    @dbus.service.signal('org.freedesktop.portal.Request', signature='ua{sv}')
    def Response(self, code, results):
        pass

    @dbus.service.method('org.freedesktop.portal.Request', in_signature='', out_signature='')
    def Close(self):
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus, args):
        super().__init__(bus, PATH)
        self.bus = bus
        self.args = args
        self.count = 0
        self.sessions = {}

    def log(self, text):
        with open(self.args.log, 'a') as f:
            f.write(text + '\n')

    def request(self, sender, options):
        token = str(options.get('handle_token', 'request%d' % self.count))
        path = '/org/freedesktop/portal/desktop/request/%s/%s' % (
            sender[1:].replace('.', '_'), token)
        return Request(self.bus, path), path

    def answer(self, request, code, results):
        # A moment later, as a real portal answers after its reply.
        GLib.timeout_add(30, lambda: (request.Response(dbus.UInt32(code), results), False)[1])

    @dbus.service.method(SCREENSHOT, in_signature='sa{sv}', out_signature='o',
                         sender_keyword='sender')
    def Screenshot(self, parent, options, sender=None):
        self.count += 1
        self.log('Screenshot interactive=%s' % bool(options.get('interactive', False)))
        request, path = self.request(sender, options)
        mode = self.args.screenshot
        if mode.startswith('grant:'):
            out = os.path.join(os.environ['XDG_RUNTIME_DIR'], 'portal-shot-%d.png' % self.count)
            shutil.copyfile(mode[len('grant:'):], out)
            self.log('picture %s' % out)
            self.answer(request, 0, dbus.Dictionary({'uri': 'file://' + out}, signature='sv'))
        elif mode == 'refuse':
            self.answer(request, 1, dbus.Dictionary({}, signature='sv'))
        elif mode == 'fail':
            self.answer(request, 2, dbus.Dictionary({}, signature='sv'))
        return dbus.ObjectPath(path)

    @dbus.service.method('org.freedesktop.DBus.Properties', in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        if name == 'version' and (interface == SCREENSHOT or
                                  (interface == SHORTCUTS and self.args.shortcuts)):
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException('no such property',
                                            name='org.freedesktop.DBus.Error.UnknownProperty')

    def shortcuts_offered(self):
        if not self.args.shortcuts:
            raise dbus.exceptions.DBusException(
                'no such interface', name='org.freedesktop.DBus.Error.UnknownMethod')

    @dbus.service.method(SHORTCUTS, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
    def CreateSession(self, options, sender=None):
        self.shortcuts_offered()
        self.count += 1
        request, path = self.request(sender, options)
        session = '/org/freedesktop/portal/desktop/session/%s/%s' % (
            sender[1:].replace('.', '_'), options.get('session_handle_token', 's'))
        self.sessions[session] = sender
        self.log('CreateSession')
        self.answer(request, 0, dbus.Dictionary({'session_handle': session}, signature='sv'))
        return dbus.ObjectPath(path)

    @dbus.service.method(SHORTCUTS, in_signature='oa(sa{sv})sa{sv}', out_signature='o',
                         sender_keyword='sender')
    def BindShortcuts(self, session, shortcuts, parent, options, sender=None):
        self.shortcuts_offered()
        self.count += 1
        request, path = self.request(sender, options)
        for sid, opts in shortcuts:
            self.log('BindShortcuts %s %s trigger=%s' % (session in self.sessions, sid,
                                                          opts.get('preferred_trigger', '')))
        granted = self.args.grant_shortcuts == 'yes'
        self.answer(request, 0 if granted else 1,
                    dbus.Dictionary({'shortcuts': dbus.Array(shortcuts, signature='(sa{sv})')}
                                    if granted else {}, signature='sv'))
        self.bound = [(session, str(sid)) for sid, _ in shortcuts] if granted else []
        return dbus.ObjectPath(path)

    @dbus.service.signal(SHORTCUTS, signature='osta{sv}')
    def Activated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.method('org.quillmark.TestPortal', in_signature='s', out_signature='b')
    def Activate(self, shortcut):
        for session, sid in getattr(self, 'bound', []):
            if sid == shortcut:
                self.log('Activate %s' % shortcut)
                self.Activated(dbus.ObjectPath(session), sid, dbus.UInt64(0),
                               dbus.Dictionary({}, signature='sv'))
                return True
        return False


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--log', required=True)
    p.add_argument('--screenshot', default='silent')
    p.add_argument('--shortcuts', action='store_true')
    p.add_argument('--grant-shortcuts', default='yes', choices=['yes', 'no'])
    args = p.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, args)
    name = dbus.service.BusName(PORTAL, bus, do_not_queue=True)
    portal.log('ready')
    GLib.MainLoop().run()
    del name


if __name__ == '__main__':
    sys.exit(main())
