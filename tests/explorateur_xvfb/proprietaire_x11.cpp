/*
 * Plays another X client for the tests, each part on an Xlib connection it opens itself. A thread
 * answers selection requests from a map of target names to bytes; a text over 4096 bytes is
 * announced first, then sent one piece for each deletion of the property by the requestor. The
 * constructor fills the state before it starts that thread, and from then on the two sides share
 * only the atomics `pret` and `fin`. Key injection and the grab probe run on the caller's thread
 * and need no clipboard owner.
 */
#include "proprietaire_x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <atomic>
#include <optional>
#include <thread>

#include "commun/fixtures.hpp"

namespace vireol::essai {

struct ProprietairePressePapiers::Etat {
  std::map<std::string, std::string> cibles;
  bool muet = false;
  std::atomic<bool> fin{false};
  std::atomic<int> pret{0};  // 0 waiting, 1 owner, -1 failed
  std::thread fil;

  // A transfer in pieces under way.
  struct Envoi {
    Window fenetre;
    Atom propriete, type;
    std::string donnees;
    size_t position = 0;
    // Set once the empty closing piece is written; the entry stays in `envois` and is skipped from
    // then on.
    bool fini = false;
  };
  std::vector<Envoi> envois;

  void repondre(Display* d, const XSelectionRequestEvent& r, Atom cibles_atome, Atom incr) {
    XSelectionEvent n{};
    n.type = SelectionNotify;
    n.display = d;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    n.time = r.time;
    // A requestor may leave the property out; the target atom then names it, as ICCCM has it for
    // old clients.
    n.property = r.property == None ? r.target : r.property;
    char* nom = XGetAtomName(d, r.target);
    std::string cible = nom ? nom : "";
    if (nom) XFree(nom);
    if (r.target == cibles_atome) {
      std::vector<Atom> atomes{cibles_atome};
      for (const auto& [c, _] : cibles) atomes.push_back(XInternAtom(d, c.c_str(), False));
      XChangeProperty(d, r.requestor, n.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(atomes.data()), int(atomes.size()));
    } else if (auto t = cibles.find(cible); t != cibles.end()) {
      if (t->second.size() > 4096) {
        // Must come before the announcement: the requestor's deletion of that property is what
        // asks for the first piece, and it would go unseen without this mask.
        XSelectInput(d, r.requestor, PropertyChangeMask);
        long taille = long(t->second.size());
        XChangeProperty(d, r.requestor, n.property, incr, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&taille), 1);
        envois.push_back(Envoi{r.requestor, n.property, r.target, t->second});
      } else {
        XChangeProperty(d, r.requestor, n.property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(t->second.data()),
                        int(t->second.size()));
      }
    } else {
      // A property of None in the reply tells the requestor that the target is refused.
      n.property = None;
    }
    XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&n));
    XFlush(d);
  }

  void piece_suivante(Display* d, const XPropertyEvent& p) {
    for (auto& e : envois) {
      // Writing a piece raises a PropertyNotify too, with PropertyNewValue; only a deletion shows
      // that the previous piece was taken.
      if (e.fini || e.fenetre != p.window || e.propriete != p.atom || p.state != PropertyDelete)
        continue;
      // 10000 bytes go as 4096, 4096 and 1808, then a piece of 0, which marks the end for the
      // requestor.
      size_t n = std::min<size_t>(4096, e.donnees.size() - e.position);
      XChangeProperty(d, e.fenetre, e.propriete, e.type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(e.donnees.data() + e.position),
                      int(n));
      e.position += n;
      if (n == 0) e.fini = true;
      XFlush(d);
      return;
    }
  }

  void tourner() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
      pret = -1;
      return;
    }
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom presse = XInternAtom(d, "CLIPBOARD", False);
    Atom cibles_atome = XInternAtom(d, "TARGETS", False);
    Atom incr = XInternAtom(d, "INCR", False);
    XSetSelectionOwner(d, presse, w, CurrentTime);
    // XSetSelectionOwner reports nothing, so the owner is read back to learn whether the claim
    // held.
    pret = XGetSelectionOwner(d, presse) == w ? 1 : -1;
    while (!fin) {
      while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == SelectionRequest && !muet)
          repondre(d, e.xselectionrequest, cibles_atome, incr);
        else if (e.type == PropertyNotify)
          piece_suivante(d, e.xproperty);
      }
      // The inner loop has emptied Xlib's own queue, so waiting on the socket misses nothing; the
      // 20 ms limit lets the loop see `fin` when no event comes.
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      ::poll(&p, 1, 20);
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }
};

ProprietairePressePapiers::ProprietairePressePapiers(std::map<std::string, std::string> cibles,
                                                     bool muet)
    : etat_(std::make_unique<Etat>()) {
  etat_->cibles = std::move(cibles);
  etat_->muet = muet;
  // The thread holds a bare pointer to the state, which stays valid because the destructor joins
  // before `etat_` is freed.
  etat_->fil = std::thread([e = etat_.get()] { e->tourner(); });
  (void)tests::attendre([e = etat_.get()] { return e->pret != 0; });
}

ProprietairePressePapiers::~ProprietairePressePapiers() {
  etat_->fin = true;
  etat_->fil.join();
}

bool ProprietairePressePapiers::pret() const { return etat_->pret == 1; }

void frapper(const std::vector<std::string>& touches) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  auto code = [&](const std::string& t) { return XKeysymToKeycode(d, XStringToKeysym(t.c_str())); };
  for (const auto& t : touches) {
    XTestFakeKeyEvent(d, code(t), True, CurrentTime);
    XSync(d, False);
  }
  for (auto t = touches.rbegin(); t != touches.rend(); ++t) {
    XTestFakeKeyEvent(d, code(*t), False, CurrentTime);
    XSync(d, False);
  }
  XCloseDisplay(d);
}

namespace {

// The probe's connection and the first error on it (other connections' errors go to the
// handler in place before).
std::atomic<Display*> connexion_sonde{nullptr};
std::atomic<int> erreur_sonde{0};
XErrorHandler gestionnaire_avant = nullptr;

int noter_erreur_sonde(Display* d, XErrorEvent* e) {
  if (d != connexion_sonde.load()) return gestionnaire_avant ? gestionnaire_avant(d, e) : 0;
  int aucune = 0;
  // Swaps only while the value is still 0, so a later error doesn't replace the first.
  erreur_sonde.compare_exchange_strong(aucune, e->error_code);
  return 0;
}

unsigned masque_modificateur(const std::string& touche) {
  if (touche.rfind("Control", 0) == 0) return ControlMask;
  if (touche.rfind("Alt", 0) == 0) return Mod1Mask;
  if (touche.rfind("Shift", 0) == 0) return ShiftMask;
  if (touche.rfind("Super", 0) == 0) return Mod4Mask;
  return 0;
}

}  // namespace

bool saisie_ailleurs(const std::vector<std::string>& touches) {
  if (touches.empty()) return false;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  unsigned masque = 0;
  // The last name is the key itself: "Control_L", "Shift_L", "w" gives ControlMask | ShiftMask
  // with the keycode of "w".
  for (size_t i = 0; i + 1 < touches.size(); ++i) masque |= masque_modificateur(touches[i]);
  KeyCode touche = XKeysymToKeycode(d, XStringToKeysym(touches.back().c_str()));
  Window racine = DefaultRootWindow(d);
  connexion_sonde.store(d);
  erreur_sonde.store(0);
  gestionnaire_avant = XSetErrorHandler(noter_erreur_sonde);
  XGrabServer(d);
  XGrabKey(d, touche, masque, racine, False, GrabModeAsync, GrabModeAsync);
  // XGrabKey returns before the server has judged it; this round trip brings in any BadAccess
  // before it is read below.
  XSync(d, False);
  bool ailleurs = erreur_sonde.load() == BadAccess;
  if (!ailleurs) XUngrabKey(d, touche, masque, racine);
  XUngrabServer(d);
  XSync(d, False);
  XSetErrorHandler(gestionnaire_avant);
  connexion_sonde.store(nullptr);
  XCloseDisplay(d);
  return ailleurs;
}

}  // namespace vireol::essai
