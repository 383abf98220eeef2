/*
 * Answers questions about the pointer and the drag under way by asking the X server. The queries
 * share one connection, opened on first use and guarded by one lock, which each public query takes
 * for its whole length. Without a display they return empty or false values instead of failing.
 * Reading the dragged files is the one query that waits for another client, so it works against a
 * deadline.
 */
#include "glisser/pointeur_x11.hpp"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "glisser/depot.hpp"
#include "glisser/serveur_x11.hpp"
#include "commun/journal.hpp"
#include "glisser/pastille.hpp"

namespace vireol {

namespace {

// One connection for the pointer queries, opened at the first one; the queries come from the
// wheel thread, the lock keeps any other caller safe.
std::mutex verrou_connexion;

// Call it with `verrou_connexion` held. The result of the first attempt is kept, a null one
// included: a failed opening is not tried again.
Display* connexion() {
  static Display* d = ouvrir_affichage_x11();
  return d;
}

// Goes down from the root, at each step to the child under the pointer, and returns the class of
// the first window that has a class hint. The descent ends where no child lies under the pointer,
// and after 32 levels at most.
std::string classe_sous(Display* d) {
  Window w = DefaultRootWindow(d);
  for (int i = 0; i < 32; ++i) {
    Window racine = 0, enfant = 0;
    int rx = 0, ry = 0, x = 0, y = 0;
    unsigned int masque = 0;
    if (!XQueryPointer(d, w, &racine, &enfant, &rx, &ry, &x, &y, &masque) || !enfant) break;
    XClassHint classe{};
    if (XGetClassHint(d, enfant, &classe)) {
      // Copied before the frees: Xlib allocates both strings and leaves it to the caller to
      // release them.
      std::string nom = classe.res_class ? classe.res_class : "";
      if (classe.res_name) XFree(classe.res_name);
      if (classe.res_class) XFree(classe.res_class);
      return nom;
    }
    w = enfant;
  }
  return {};
}

}  // namespace

PointEcran curseur_x11() {
  std::lock_guard verrou(verrou_connexion);
  Display* d = connexion();
  if (!d) return {};
  Window racine = 0, enfant = 0;
  int rx = 0, ry = 0, x = 0, y = 0;
  unsigned int masque = 0;
  // Also false when the pointer is on another screen than this root, which gives (0, 0) as well.
  if (!XQueryPointer(d, DefaultRootWindow(d), &racine, &enfant, &rx, &ry, &x, &y, &masque))
    return {};
  return PointEcran{rx, ry};
}

bool bouton_principal_x11() {
  std::lock_guard verrou(verrou_connexion);
  Display* d = connexion();
  if (!d) return false;
  Window racine = 0, enfant = 0;
  int rx = 0, ry = 0, x = 0, y = 0;
  unsigned int masque = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &racine, &enfant, &rx, &ry, &x, &y, &masque))
    return false;
  return masque & Button1Mask;
}

std::string classe_sous_curseur_x11() {
  std::lock_guard verrou(verrou_connexion);
  Display* d = connexion();
  return d ? classe_sous(d) : std::string{};
}

FichiersGlisses fichiers_glisses_x11(int delai_ms) {
  // Held during the wait too, so the other pointer queries may be kept waiting for up to
  // `delai_ms`.
  std::lock_guard verrou(verrou_connexion);
  Display* d = connexion();
  if (!d) return {};
  Atom selection = XInternAtom(d, "XdndSelection", False);
  // The second member marks the absence of a drag; a source that does not answer in time also
  // yields no list, but leaves that member at its default.
  if (XGetSelectionOwner(d, selection) == 0) return {std::nullopt, true};
  // A window of this connection receives the answer; made once, never mapped.
  static Window requerant = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
  Atom cible = XInternAtom(d, "text/uri-list", False);
  Atom propriete = XInternAtom(d, "VIREOL_GLISSER", False);
  XEvent ancien;
  // An answer that came after an earlier call gave up may still be queued; it would be taken for
  // the answer to this request.
  while (XCheckTypedWindowEvent(d, requerant, SelectionNotify, &ancien)) {
  }
  XDeleteProperty(d, requerant, propriete);
  XConvertSelection(d, selection, cible, propriete, requerant, CurrentTime);
  XFlush(d);
  auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(delai_ms);
  for (;;) {
    XEvent e;
    if (XCheckTypedWindowEvent(d, requerant, SelectionNotify, &e)) {
      // The source has no list of URIs: it carries no file.
      if (e.xselection.property == 0) return {std::vector<std::string>{}};
      Atom type = 0;
      int format = 0;
      unsigned long n = 0, reste = 0;
      unsigned char* octets = nullptr;
      // The length is in units of four bytes, so up to 4 MiB are read. Any type is accepted, so
      // that an INCR reply is seen and told apart below, and True deletes the property once it has
      // been read to its end.
      if (XGetWindowProperty(d, requerant, propriete, 0, 1 << 20, True, AnyPropertyType, &type,
                             &format, &n, &reste, &octets) != Success)
        return {};
      std::optional<std::vector<std::string>> chemins;
      // An incremental transfer (INCR) is for large data: a drag's list never needs it.
      if (octets && format == 8 && type != XInternAtom(d, "INCR", False)) {
        // A list that is not one of local files (a web link) carries no file.
        chemins = lire_liste_uri(std::string_view(reinterpret_cast<char*>(octets), n))
                      .value_or(std::vector<std::string>{});
      }
      if (octets) XFree(octets);
      return chemins;
    }
    // Worked out again on each turn, since other events can wake the wait early: woken after 40 ms
    // of 150, it waits 110 more.
    auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(
        fin - std::chrono::steady_clock::now());
    if (reste.count() <= 0) return {};
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    ::poll(&fd, 1, int(reste.count()));
    // Moves what has arrived from the socket into Xlib's queue without blocking; the next turn
    // looks for the answer there.
    XEventsQueued(d, QueuedAfterReading);
  }
}

void noter_sous_curseur_x11() {
  lancer_fil_pastille([] {
    // Waits without the connection lock, which the class query takes for itself afterwards. A
    // false return means the program is quitting, and nothing is journaled.
    if (!fils_du_programme().dormir(std::chrono::milliseconds(200))) return;
    journal("sous le curseur 200 ms après : " + classe_sous_curseur_x11());
  });
}

}  // namespace vireol
