#!/usr/bin/python3
"""Drives GNOME Shell's pointer and keyboard through mutter's remote desktop
interface: a remote desktop session with a screen cast of the monitor, whose
stream gives absolute pointer positions their frame. Prints "ready" once the
session runs; then the commands of kwin_fake_input, one a line, each
answered with "ok" once mutter has it:
  move X Y       the pointer to (X, Y) of the monitor
  down / up      the left button
  press K        a key down (K: its Linux input code)
  release K      that key up"""
import sys

import dbus

RD = "org.gnome.Mutter.RemoteDesktop"
SC = "org.gnome.Mutter.ScreenCast"
LEFT_BUTTON = 0x110  # BTN_LEFT


def main():
    bus = dbus.SessionBus()
    rd = bus.get_object(RD, "/org/gnome/Mutter/RemoteDesktop")
    session_path = rd.CreateSession(dbus_interface=RD)
    session = dbus.Interface(bus.get_object(RD, session_path), RD + ".Session")
    session_id = bus.get_object(RD, session_path).Get(RD + ".Session", "SessionId",
                                                      dbus_interface="org.freedesktop.DBus.Properties")
    sc = bus.get_object(SC, "/org/gnome/Mutter/ScreenCast")
    cast_path = sc.CreateSession({"remote-desktop-session-id": session_id}, dbus_interface=SC)
    cast = dbus.Interface(bus.get_object(SC, cast_path), SC + ".Session")
    stream = cast.RecordMonitor("", {})  # the primary monitor
    session.Start()
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "move" and len(words) == 3:
            session.NotifyPointerMotionAbsolute(stream, float(words[1]), float(words[2]))
        elif words[0] in ("down", "up"):
            session.NotifyPointerButton(LEFT_BUTTON, words[0] == "down")
        elif words[0] in ("press", "release") and len(words) == 2:
            session.NotifyKeyboardKeycode(int(words[1]), words[0] == "press")
        else:
            continue
        # A call that answers after those: mutter has taken them.
        bus.get_object(RD, session_path).Get(RD + ".Session", "SessionId",
                                             dbus_interface="org.freedesktop.DBus.Properties")
        print("ok", flush=True)
    session.Stop()


main()
