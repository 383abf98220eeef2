#!/usr/bin/python3
"""Another application's window that drags one file, for bench/mesurer.py (part roue): a
window at (x, y), 200 x 200, that starts a drag of the file's URI when the first button is
pressed on it and the pointer moves, and one at (x, y + 250) that takes the drop. It writes "prête" once shown, "bouton" when the button is pressed on it,
"glisse" once the drag has begun and "fin" once it has ended, each on its own line on its standard output.

  source_glisser.py <file> <x> <y>
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    chemin, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    uri = GLib.filename_to_uri(chemin, None)
    fenetre = Gtk.Window(type=Gtk.WindowType.POPUP)
    fenetre.set_default_size(200, 200)
    fenetre.move(x, y)
    fenetre.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    fenetre.drag_source_add_uri_targets()
    fenetre.connect("drag-data-get", lambda w, c, s, i, t: s.set_uris([uri]))
    fenetre.connect("drag-begin", lambda *a: print("glisse", flush=True))
    fenetre.connect("map-event", lambda *a: print("prête", flush=True))
    fenetre.connect("drag-end", lambda *a: print("fin", flush=True))
    fenetre.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)
    fenetre.connect("button-press-event", lambda *a: print("bouton", flush=True) and False)
    # Where each drag ends: a window below that takes the file.
    cible = Gtk.Window(type=Gtk.WindowType.POPUP)
    cible.set_default_size(200, 200)
    cible.move(x, y + 250)
    cible.drag_dest_set(Gtk.DestDefaults.ALL, [], Gdk.DragAction.COPY)
    cible.drag_dest_add_uri_targets()
    cible.show_all()
    fenetre.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
