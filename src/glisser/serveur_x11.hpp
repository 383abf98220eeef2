// The program's own connections to the X server, and its holds of the server.
//
// libX11 keeps one lock for the whole process and holds it while a thread opens a connection,
// until the server has answered; it takes it again, briefly, in calls such as setting an error
// handler or looking up an extension. A thread that holds the server (XGrabServer) and makes one
// of those calls while another thread is opening a connection waits for that lock, and the
// opening waits for the server, which answers no one else while it is held: both wait for good,
// and every program on the display with them. So the program's threads open and close their
// connections, and the main thread holds the server, one at a time under one lock of ours.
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

// Holds the server for `affichage` (a connection that stays open meanwhile, the toolkit's)
// from its making to its end: no other client's requests are served in between. The program's
// other threads wait meanwhile before they open or close a connection.
class TenueServeurX11 {
 public:
  explicit TenueServeurX11(_XDisplay* affichage);
  ~TenueServeurX11();
  TenueServeurX11(const TenueServeurX11&) = delete;
  TenueServeurX11& operator=(const TenueServeurX11&) = delete;

 private:
  _XDisplay* affichage_;
};

}  // namespace vireol
