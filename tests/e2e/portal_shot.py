#!/usr/bin/python3
"""Takes a picture of the screen through the desktop portal, without asking
the user, and writes it as a PNG file to OUT; the portal's own file is
removed. Exits 1 with the reason when the portal refuses or does not answer.
Usage: portal_shot.py OUT.png"""
import os
import shutil
import sys
import urllib.parse
import urllib.request

import dbus
import dbus.mainloop.glib
from gi.repository import GLib


def main():
    out = sys.argv[1]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    token = "qmshot%d" % os.getpid()
    sender = bus.get_unique_name()[1:].replace(".", "_")
    path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender, token)
    loop = GLib.MainLoop()
    answer = {}

    def on_response(code, results):
        answer["code"] = int(code)
        answer["uri"] = str(results.get("uri", ""))
        loop.quit()

    bus.add_signal_receiver(on_response, "Response", "org.freedesktop.portal.Request",
                            "org.freedesktop.portal.Desktop", path)
    portal = bus.get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop")
    portal.Screenshot("", {"handle_token": token, "interactive": False},
                      dbus_interface="org.freedesktop.portal.Screenshot", timeout=60)
    GLib.timeout_add_seconds(60, loop.quit)
    loop.run()
    if "code" not in answer:
        sys.exit("portal_shot: the portal did not answer")
    if answer["code"] != 0 or not answer["uri"].startswith("file://"):
        sys.exit("portal_shot: the portal answered %s %s" % (answer["code"], answer["uri"]))
    src = urllib.request.url2pathname(urllib.parse.urlparse(answer["uri"]).path)
    shutil.copyfile(src, out + ".tmp")
    os.replace(out + ".tmp", out)
    os.remove(src)


main()
