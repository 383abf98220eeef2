// The program's own connections to the X server.
//
// libX11 keeps one lock for the whole process and holds it while a thread opens a connection,
// until the server has answered; it takes it again, briefly, in calls such as setting an error
// handler or looking up an extension. The program's threads (keyboard, pointer queries, the drag
// selection reader) open and close their connections one at a time, under one lock of ours, so
// that none of them waits inside libX11 on another's opening. The program never holds the
// server (XGrabServer): every other client on the display would stop with it.
#pragma once

struct _XDisplay;

namespace vireol {

// A new connection to the display named by DISPLAY; null when none opens.
_XDisplay* ouvrir_affichage_x11();
// What ouvrir_affichage_x11 runs, under its lock, to open a connection: XOpenDisplay on DISPLAY
// unless replaced. Tests replace it to see each connection the program opens; returns the
// function it replaces (null for the default).
using OuvertureX11 = _XDisplay* (*)();
OuvertureX11 remplacer_ouverture_x11(OuvertureX11 ouverture);
// Closes a connection made by ouvrir_affichage_x11 (null: nothing to close).
void fermer_affichage_x11(_XDisplay* affichage);

}  // namespace vireol
