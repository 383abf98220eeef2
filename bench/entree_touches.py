#!/usr/bin/python3
"""Another application's window with a text entry, for the tests that type keys while the wheel
comes up: a window titled "entree-vireol" at (20, 20) whose entry has the focus. It writes
"prête" once shown, then the name of each key pressed in the entry (as GDK names it: "Left",
"Home", …), each on its own line on its standard output.

  entree_touches.py
"""
import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main():
    fenetre = Gtk.Window(title="entree-vireol")
    fenetre.move(20, 20)
    entree = Gtk.Entry()
    entree.set_text("Vireol")
    fenetre.add(entree)

    def touche(_widget, evenement):
        print(Gdk.keyval_name(evenement.keyval), flush=True)
        return False

    entree.connect("key-press-event", touche)
    fenetre.connect("map-event", lambda *a: print("prête", flush=True))
    fenetre.connect("destroy", Gtk.main_quit)
    fenetre.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
