/*
 * Reads the files on the X11 clipboard by asking its owner to convert the selection, first to the
 * copied-files target, then to the plain URI list. Each call opens its own connection and
 * invisible window, which receive the answer and are destroyed on return. A conversion waits for
 * the owner's notice, then reads the property it wrote, in one go or piece by piece, and the text
 * goes to the parsers shared with glisser/selection.hpp.
 */
#include "glisser/selection_x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <climits>
#include <optional>

#include "glisser/selection.hpp"
#include "glisser/serveur_x11.hpp"

namespace vireol {

namespace {

using Horloge = std::chrono::steady_clock;

struct Connexion {
  Display* d = ouvrir_affichage_x11();
  Window fenetre = 0;
  Connexion() {
    if (!d) return;
    XSetWindowAttributes a{};
    // Without this mask the window gets no PropertyNotify events, and every INCR transfer would
    // time out waiting for its first piece.
    a.event_mask = PropertyChangeMask;
    fenetre = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly,
                            CopyFromParent, CWEventMask, &a);
  }
  ~Connexion() {
    if (!d) return;
    if (fenetre) XDestroyWindow(d, fenetre);
    fermer_affichage_x11(d);
  }
  Connexion(const Connexion&) = delete;
  Connexion& operator=(const Connexion&) = delete;
};

// The next event that `voulu` accepts, or none once `limite` has passed.
template <typename F>
std::optional<XEvent> attendre(Display* d, Horloge::time_point limite, F voulu) {
  for (;;) {
    // Events already read into Xlib's queue do not show on the socket, so the queue is emptied
    // before poll. Events that `voulu` refuses are dropped for good.
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (voulu(e)) return e;
    }
    // Rounded up: with 0.4 ms left the wait is 1 ms, where rounding down would give 0 and end it
    // early.
    auto reste = std::chrono::ceil<std::chrono::milliseconds>(limite - Horloge::now()).count();
    if (reste <= 0) return std::nullopt;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(reste));
  }
}

// Reads and deletes the property; `type` receives its type.
bool lire_propriete(Display* d, Window w, Atom propriete, Atom& type, std::string& texte) {
  int format = 0;
  unsigned long n = 0, reste = 0;
  unsigned char* donnees = nullptr;
  if (XGetWindowProperty(d, w, propriete, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                         &n, &reste, &donnees) != Success)
    return false;
  if (donnees) {
    texte.append(reinterpret_cast<const char*>(donnees), n * static_cast<unsigned long>(format / 8));
    XFree(donnees);
  }
  return true;
}

// Refus lets the caller try the next target; Muet means the owner stopped answering, and asking
// again would only cost another delay.
enum class Issue { Texte, Refus, Muet };

// One conversion of CLIPBOARD to `cible`, long transfers (INCR) read to their end.
Issue convertir(const Connexion& c, const char* nom_cible, std::chrono::milliseconds delai,
                std::string& texte) {
  Display* d = c.d;
  Atom presse = XInternAtom(d, "CLIPBOARD", False);
  Atom cible = XInternAtom(d, nom_cible, False);
  Atom propriete = XInternAtom(d, "VIREOL_SELECTION", False);
  Atom incr = XInternAtom(d, "INCR", False);
  XConvertSelection(d, presse, cible, propriete, c.fenetre, CurrentTime);
  XFlush(d);
  auto reponse = attendre(d, Horloge::now() + delai, [&](const XEvent& e) {
    return e.type == SelectionNotify && e.xselection.requestor == c.fenetre &&
           e.xselection.selection == presse;
  });
  if (!reponse) return Issue::Muet;
  if (reponse->xselection.property == None) return Issue::Refus;
  Atom type = None;
  if (!lire_propriete(d, c.fenetre, propriete, type, texte)) return Issue::Refus;
  // Reading a property that does not exist succeeds with type None, so that case is sorted out
  // here as a refusal.
  if (type != incr) return type == None ? Issue::Refus : Issue::Texte;
  // Deleting the INCR property asked for the first piece; an empty piece ends the transfer.
  texte.clear();
  for (;;) {
    // Only new values count, as our own deletions also raise PropertyNotify. The event for the
    // INCR property itself came before SelectionNotify and was dropped by the first wait, so it is
    // not taken for a piece.
    auto piece = attendre(d, Horloge::now() + delai, [&](const XEvent& e) {
      return e.type == PropertyNotify && e.xproperty.window == c.fenetre &&
             e.xproperty.atom == propriete && e.xproperty.state == PropertyNewValue;
    });
    if (!piece) return Issue::Muet;
    size_t avant = texte.size();
    if (!lire_propriete(d, c.fenetre, propriete, type, texte)) return Issue::Refus;
    if (texte.size() == avant) return Issue::Texte;
  }
}

}  // namespace

ResultatV<std::vector<std::string>> selection_presse_papiers_x11(std::chrono::milliseconds delai) {
  using Liste = std::vector<std::string>;
  Connexion c;
  if (!c.d || !c.fenetre) return Liste{};
  if (XGetSelectionOwner(c.d, XInternAtom(c.d, "CLIPBOARD", False)) == None) return Liste{};
  std::string texte;
  switch (convertir(c, CIBLE_FICHIERS_COPIES, delai, texte)) {
    case Issue::Muet:
      return Liste{};
    case Issue::Texte:
      // A lone "copy" line gives an empty list, which is returned as the answer; only a text with
      // another first line goes on to the URI list.
      if (auto fichiers = fichiers_copies(texte, chemin_present)) return std::move(*fichiers);
      break;
    case Issue::Refus:
      break;
  }
  // convertir appends to `texte`, so what the first target left must go.
  texte.clear();
  if (convertir(c, CIBLE_LISTE_URI, delai, texte) != Issue::Texte) return Liste{};
  return fichiers_liste_uri(texte, chemin_present);
}

}  // namespace vireol
