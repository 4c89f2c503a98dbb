#!/usr/bin/env python3
# A small freedesktop notification service for the tests, on the session bus: it answers as a
# desktop's would and, through a test interface, lets a test click a notification it showed.
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

INTERFACE = 'org.freedesktop.Notifications'


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, '/org/freedesktop/Notifications')
        self.last = 0

    @dbus.service.method(INTERFACE, in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.last += 1
        return dbus.UInt32(self.last)

    @dbus.service.method(INTERFACE, out_signature='as')
    def GetCapabilities(self):
        return ['actions', 'body']

    @dbus.service.method(INTERFACE, out_signature='ssss')
    def GetServerInformation(self):
        return ('tallowmere-test-notifications', 'Tallowmere', '1', '1.2')

    @dbus.service.method(INTERFACE, in_signature='u')
    def CloseNotification(self, notification):
        self.NotificationClosed(notification, 3)

    @dbus.service.signal(INTERFACE, signature='us')
    def ActionInvoked(self, notification, action):
        pass

    @dbus.service.signal(INTERFACE, signature='uu')
    def NotificationClosed(self, notification, reason):
        pass

    @dbus.service.method('org.tallowmere.TestNotifications', out_signature='u')
    def LastShown(self):
        return dbus.UInt32(self.last)

    # What a click on the bubble does on a desktop.
    @dbus.service.method('org.tallowmere.TestNotifications', in_signature='us')
    def Click(self, notification, action):
        self.ActionInvoked(notification, action)
        self.NotificationClosed(notification, 2)


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
service = Notifications(bus)
name = dbus.service.BusName(INTERFACE, bus)
print('ready', flush=True)
GLib.MainLoop().run()
sys.exit(0)
