#!/usr/bin/python3
"""Shows a picture full-screen, as the desktop's background would: the frozen
copy then has something to be compared by. Its window's title is
"qm-backdrop". Usage: backdrop.py PICTURE.png"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title="qm-backdrop")
window.add(Gtk.Image.new_from_file(sys.argv[1]))
window.connect("destroy", Gtk.main_quit)
window.fullscreen()
window.show_all()
Gtk.main()
