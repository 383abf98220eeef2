#include "glisser/crochet_x11.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commun/erreur.hpp"
#include "commun/fil.hpp"
#include "glisser/serveur_x11.hpp"
#include "glisser/crochet.hpp"
#include "glisser/fil_roue.hpp"
#include "glisser/pause.hpp"

namespace vireol {

namespace {

// The sender of the key messages: the first one given to `demarrer_crochet`, kept for good.
std::mutex verrou_emetteur;
ExpediteurRoue* emetteur_crochet = nullptr;

// What ends the keyboard thread: the flag, read after each wake-up.
std::atomic<bool> arret_crochet{false};

// The keyboard thread: one per process, as Xlib's error handler it relies on. Never destroyed:
// the program ends without running destructors.
FilArretable& fil_du_crochet() {
  static auto* f = new FilArretable;
  return *f;
}

struct Correspondance {
  unsigned long keysym;
  uint32_t code;
};

// Keysyms of level 0 and their virtual-key codes; the first line of a code is the keysym that
// names it when a key is grabbed.
constexpr Correspondance correspondances[] = {
    {XK_BackSpace, 8},        {XK_Tab, 9},          {XK_Return, 13},      {XK_KP_Enter, 13},
    {XK_Escape, 27},          {XK_space, 32},       {XK_Prior, 33},       {XK_Next, 34},
    {XK_End, 35},             {XK_Home, 36},        {XK_Left, 37},        {XK_Up, 38},
    {XK_Right, 39},           {XK_Down, 40},        {XK_Insert, 45},      {XK_Delete, 46},
    {XK_Shift_L, 160},        {XK_Shift_R, 161},    {XK_Control_L, 162},  {XK_Control_R, 163},
    {XK_Alt_L, 164},          {XK_Alt_R, 165},      {XK_ISO_Level3_Shift, 165},
};

void ecrire_erreur(const char* texte) {
  std::string ligne = std::string(texte) + "\n";
  std::fputs(ligne.c_str(), stderr);
  std::fflush(stderr);
}

// Errors of the keyboard thread's own connections are recorded here instead of ending the
// program (Xlib's default handler exits); other connections' errors go to the handler that was
// in place. The handler is installed once, on the thread that starts the hook, and stays:
// Xlib's handler is process-wide, and swapping it from the keyboard thread around each request
// raced with the main loop's own error traps. These stay process-wide: Xlib calls the handler
// with no pointer of the caller's.
std::atomic<Display*> affichage_du_fil{nullptr};
std::atomic<Display*> saisies_du_fil{nullptr};
std::atomic<int> derniere_erreur{0};
std::atomic<size_t> touches_tenues{0};
std::atomic<XErrorHandler> gestionnaire_precedent{nullptr};

int gestionnaire_erreurs(Display* d, XErrorEvent* e) {
  if (d == affichage_du_fil.load() || d == saisies_du_fil.load()) {
    derniere_erreur.store(e->error_code);
    return 0;
  }
  XErrorHandler precedent = gestionnaire_precedent.load();
  return precedent ? precedent(d, e) : 0;
}

void installer_gestionnaire_erreurs() {
  static std::once_flag une_fois;
  std::call_once(une_fois,
                 [] { gestionnaire_precedent.store(XSetErrorHandler(gestionnaire_erreurs)); });
}

// Runs the requests of `faire` with errors recorded; returns the first error code, 0 for none.
template <typename F>
int sous_controle(Display* d, F&& faire) {
  installer_gestionnaire_erreurs();
  XSync(d, False);
  derniere_erreur.store(0);
  faire();
  XSync(d, False);
  return derniere_erreur.exchange(0);
}

// Two connections: `d` watches the raw events, `g` holds the grabs. The server hands a client
// its own grab's raw events only through that grab, which selects none: on one connection, a
// key released while a grabbed key is held (Alt let go before the W of Ctrl+Alt+W) would never
// be seen released.
class FilCrochet {
 public:
  FilCrochet(Display* d, Display* g, ExpediteurRoue emetteur,
             const ExpediteurRoue* emetteur_touches, const EtatPartageRoue& partage)
      : d_(d),
        g_(g),
        racine_(DefaultRootWindow(d)),
        emetteur_(std::move(emetteur)),
        emetteur_touches_(emetteur_touches),
        partage_(partage) {}
  FilCrochet(const FilCrochet&) = delete;
  FilCrochet& operator=(const FilCrochet&) = delete;
  ~FilCrochet() {
    if (reveil_ < 0) return;
    brancher_reveil_crochet({});
    ::close(reveil_);
  }

  void executer() {
    reveil_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (reveil_ >= 0) {
      int fd = reveil_;
      brancher_reveil_crochet([fd] {
        uint64_t un = 1;
        [[maybe_unused]] auto n = ::write(fd, &un, sizeof un);
      });
    }
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(g_, True, &detectable);
    verrou_numerique_ = masque_verr_num();
    if (!observer()) ecrire_erreur("Vireol : crochet clavier refusé");
    (void)prendre_changements_raccourci();
    enregistrer(raccourci_voulu());
    suivre_mode_clavier();

    for (;;) {
      // Until a pass finds nothing: a round trip on one connection while the other's events are
      // handled (the pointer asked for at a key's decision) queues the first one's new events,
      // which the poll below no longer sees on its socket.
      for (bool lu = true; lu;) {
        lu = false;
        while (auto b = brut_suivant()) {
          traiter_observe(*b);
          lu = true;
        }
        while (XPending(g_)) {
          XEvent e;
          XNextEvent(g_, &e);
          traiter(e);
          lu = true;
        }
      }
      // Set before the waker is called: seen here, or the poll below wakes.
      if (arret_crochet.load()) return;
      pollfd fds[3] = {{ConnectionNumber(d_), POLLIN, 0},
                       {ConnectionNumber(g_), POLLIN, 0},
                       {reveil_, POLLIN, 0}};
      int n = ::poll(fds, reveil_ >= 0 ? 3 : 2, reveil_ >= 0 ? -1 : 40);
      if (n < 0 && errno != EINTR) return;
      if ((fds[0].revents | fds[1].revents) & (POLLERR | POLLHUP)) return;
      if (reveil_ >= 0 && (fds[2].revents & POLLIN)) {
        uint64_t compte;
        [[maybe_unused]] auto lu = ::read(reveil_, &compte, sizeof compte);
      }
      for (const auto& r : prendre_changements_raccourci()) enregistrer(r);
      suivre_mode_clavier();
    }
  }

 private:
  // A key grabbed with a modifier mask.
  struct Saisie {
    KeyCode keycode;
    unsigned masque;
  };

  // An event of the observing connection (raw key and button events, device changes), copied
  // off Xlib's queue so that it can wait in ours.
  struct Observe {
    int type;
    unsigned detail;
    Time temps;
    int source;
  };

  // Copies the next event that the observing connection has read, if any; the events it does not
  // select (a keymap change notice) are dropped.
  std::optional<Observe> lire_observe() {
    while (XPending(d_)) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type != GenericEvent || e.xcookie.extension != xi_ || !XGetEventData(d_, &e.xcookie))
        continue;
      Observe o{e.xcookie.evtype, 0, 0, 0};
      if (o.type != XI_HierarchyChanged) {
        const auto* brut = static_cast<const XIRawEvent*>(e.xcookie.data);
        o.detail = static_cast<unsigned>(brut->detail);
        o.temps = brut->time;
        o.source = brut->sourceid;
      }
      XFreeEventData(d_, &e.xcookie);
      return o;
    }
    return std::nullopt;
  }

  // The next observed event: those kept waiting first, in the order the server sent them.
  std::optional<Observe> brut_suivant() {
    if (en_attente_.empty()) return lire_observe();
    Observe o = en_attente_.front();
    en_attente_.pop_front();
    return o;
  }

  void traiter_observe(const Observe& o) {
    if (o.type == XI_HierarchyChanged) {
      relire_peripheriques();
    } else if (o.type == XI_RawButtonPress) {
      // In keyboard mode a click anywhere closes the wheel, however short (buttons 4 to 7 are
      // the scroll wheel's steps).
      if (o.detail >= 1 && o.detail <= 3 && partage_.roue_ouverte.load() &&
          partage_.mode_clavier.load())
        (void)emetteur_.envoyer(MessageRoue::fermer());
    } else if (o.type == XI_RawKeyPress || o.type == XI_RawKeyRelease) {
      traiter_brut(o);
    }
  }

  // Takes the raw events sent before a press that a grab took, its raw twin included, so that
  // the press is decided after them and before those that came after it: the server sends the
  // raw twin first, so it is read at the latest after a round trip. A twin already taken (its
  // press left to the grab, same time) is not looked for. The time alone does not tell a twin:
  // the server's clock counts milliseconds, and two presses of one key can share one.
  void rattraper_jumelle(unsigned keycode, Time temps) {
    if (origine_[keycode] == Origine::Ignoree && temps_brut_[keycode] == temps) return;
    XSync(d_, False);
    while (auto o = lire_observe()) en_attente_.push_back(*o);
    auto jumelle = std::find_if(en_attente_.begin(), en_attente_.end(), [&](const Observe& o) {
      return o.type == XI_RawKeyPress && (o.detail & 0xff) == keycode && o.temps == temps;
    });
    if (jumelle == en_attente_.end()) return;
    for (auto n = jumelle - en_attente_.begin() + 1; n > 0; --n) traiter_observe(*brut_suivant());
  }

  // The modifier mask of Num Lock, 0 when no modifier holds it.
  unsigned masque_verr_num() {
    unsigned masque = 0;
    KeyCode verr = XKeysymToKeycode(g_, XK_Num_Lock);
    XModifierKeymap* carte = XGetModifierMapping(g_);
    if (!carte) return 0;
    for (int m = 0; m < 8 && verr; ++m)
      for (int k = 0; k < carte->max_keypermod; ++k)
        if (carte->modifiermap[m * carte->max_keypermod + k] == verr) masque = 1u << m;
    XFreeModifiermap(carte);
    return masque;
  }

  std::vector<unsigned> variantes() const {
    std::vector<unsigned> v{0, LockMask};
    if (verrou_numerique_) {
      v.push_back(verrou_numerique_);
      v.push_back(LockMask | verrou_numerique_);
    }
    return v;
  }

  bool observer() {
    int opcode, evenement, erreur;
    if (!XQueryExtension(d_, "XInputExtension", &opcode, &evenement, &erreur)) return false;
    int majeure = 2, mineure = 2;
    if (XIQueryVersion(d_, &majeure, &mineure) != Success || majeure < 2 ||
        (majeure == 2 && mineure < 2))
      return false;
    xi_ = opcode;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask masque{XIAllMasterDevices, sizeof bits, bits};
    unsigned char bits_h[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits_h, XI_HierarchyChanged);
    XIEventMask masque_h{XIAllDevices, sizeof bits_h, bits_h};
    int e = sous_controle(d_, [&] {
      XISelectEvents(d_, racine_, &masque, 1);
      XISelectEvents(d_, racine_, &masque_h, 1);
    });
    if (e) return false;
    relire_peripheriques();
    return true;
  }

  // Injected key events come from the server's XTEST devices.
  void relire_peripheriques() {
    xtest_.clear();
    int n = 0;
    XIDeviceInfo* infos = XIQueryDevice(d_, XIAllDevices, &n);
    for (int i = 0; i < n; ++i)
      xtest_[infos[i].deviceid] = infos[i].name && std::strstr(infos[i].name, "XTEST");
    if (infos) XIFreeDeviceInfo(infos);
  }

  bool bouton_principal() {
    Window r, enfant;
    int rx, ry, x, y;
    unsigned masque = 0;
    if (!XQueryPointer(d_, racine_, &r, &enfant, &rx, &ry, &x, &y, &masque)) return false;
    return masque & Button1Mask;
  }

  // The wheel's flags at a key press, each read once; `mode_clavier` receives the flag of
  // keyboard mode read with them, on screen or not yet.
  SituationRoue drapeaux(bool& mode_clavier) {
    SituationRoue s;
    mode_clavier = partage_.mode_clavier.load();
    s.clavier = mode_clavier && partage_.roue_a_l_ecran.load();
    s.ouverte = mode_clavier || partage_.roue_ouverte.load();
    s.pause = EN_PAUSE.load();
    return s;
  }

  // The pointer is asked for only when the decision can turn on the button or is journaled: not
  // for the keys typed in other programs, which the thread would otherwise hold up, one round
  // trip each, behind a busy server.
  SituationRoue avec_bouton(SituationRoue s, uint32_t code) {
    if (bouton_compte(code, s, lire_touches())) s.bouton_gauche = bouton_principal();
    return s;
  }

  // Shift, Control, Alt and AltGr, left or right.
  static bool est_modificateur(uint32_t code) {
    uint32_t k = touche_normalisee(code);
    return k == 16 || k == 17 || k == 18;
  }

  std::optional<uint32_t> code_de_keycode(unsigned keycode) {
    return code_de_keysym(XkbKeycodeToKeysym(d_, static_cast<KeyCode>(keycode), 0, 0));
  }

  bool touche_du_mode_clavier(unsigned keycode) {
    for (KeyCode kc : touches_du_mode_clavier())
      if (kc == keycode) return true;
    return false;
  }

  void traiter_brut(const Observe& brut) {
    unsigned keycode = brut.detail & 0xff;
    auto code = code_de_keycode(keycode);
    if (!code) return;
    if (brut.type == XI_RawKeyPress) {
      auto it = xtest_.find(brut.source);
      injectee_[keycode] = it != xtest_.end() && it->second;
      temps_brut_[keycode] = brut.temps;
      relachee_brute_[keycode] = false;
      // The grab's press came first: this is its twin.
      if (origine_[keycode] == Origine::Saisie) return;
      // The flags are read once: a press decided here with keyboard mode off is one that the
      // mode's grab, placed by this thread only once it has read the flag on, did not take.
      bool mode_clavier = false;
      SituationRoue roue = drapeaux(mode_clavier);
      if (laissee_a_la_saisie(mode_clavier, !saisies_.empty(),
                              [&] { return touche_du_mode_clavier(keycode); })) {
        origine_[keycode] = Origine::Ignoree;
        return;
      }
      origine_[keycode] = Origine::Brute;
      filtrer_enfoncee(etat_crochet(), *code, injectee_[keycode], avec_bouton(roue, *code),
                       emetteur_touches_);
    } else {
      Origine origine = origine_[keycode];
      // The release of a press the grab took comes through the grab too, while the grab holds
      // the keyboard; it goes to the focused program once the keyboard is let go (at a
      // modifier's press) or the grab has ended (the wheel key Alt pressed while Esc was held,
      // Esc released first).
      if (origine == Origine::Saisie) {
        if (relachee_par_la_saisie(keycode)) return;
        enfoncee_[keycode] = false;
      }
      origine_[keycode] = Origine::Aucune;
      relachee_brute_[keycode] = origine == Origine::Ignoree;
      if (origine != Origine::Ignoree) filtrer_relachee(etat_crochet(), *code);
    }
  }

  // Whether the release of the key came through the grabs' connection, read or not yet. The server
  // sends it there with its raw twin, so it is there after a round trip.
  bool relachee_par_la_saisie(unsigned keycode) {
    XSync(g_, False);
    struct Recherche {
      unsigned keycode;
      bool trouvee;
    } r{keycode, false};
    XEvent e;
    // Looks at each queued event and takes none.
    XCheckIfEvent(
        g_, &e,
        [](Display*, XEvent* ev, XPointer p) -> Bool {
          auto* cherche = reinterpret_cast<Recherche*>(p);
          if (ev->type == KeyRelease && (ev->xkey.keycode & 0xff) == cherche->keycode)
            cherche->trouvee = true;
          return False;
        },
        reinterpret_cast<XPointer>(&r));
    return r.trouvee;
  }

  // A press that the grab of keyboard mode took. The grab freezes the keyboard at its first
  // press: the press is decided here, then either kept (the key reached no other client) or
  // handed back to the server, which delivers it, and the keys frozen behind it, as if no grab
  // were there. A key of the mode pressed once the wheel has closed, before the thread has let
  // the grabs go, thus reaches the focused program. Auto-repeats come through the grab once a
  // press is kept; those of a press that went elsewhere are handed back undecided.
  void traiter_saisie(const XKeyEvent& e, bool repetition) {
    unsigned keycode = e.keycode & 0xff;
    auto code = code_de_keycode(keycode);
    // Whether the key was injected is known from its raw twin.
    if (!repetition) rattraper_jumelle(keycode, e.time);
    // No raw twin: an auto-repeat (the server reports none raw) of a press this grab did not
    // take.
    bool repetition_d_ailleurs = !repetition && temps_brut_[keycode] != e.time &&
                                 (origine_[keycode] == Origine::Brute ||
                                  origine_[keycode] == Origine::Ignoree);
    if (!code || repetition_d_ailleurs) {
      rendre(keycode);
      return;
    }
    origine_[keycode] = Origine::Saisie;
    bool mode_clavier = false;
    bool avalee = filtrer_enfoncee(etat_crochet(), *code, injectee_[keycode],
                                   avec_bouton(drapeaux(mode_clavier), *code), emetteur_touches_);
    if (avalee && est_modificateur(*code)) {
      // The grab that took a modifier would keep the keyboard until its release: the keys
      // typed with it held (Alt+Tab) would reach no program. Let go, they go where they would
      // without the wheel, the modifier's mask on them; its release goes to the focused
      // program. Its raw release ends the press here: the server holds the raw events of the
      // keyboard it froze with it, so it comes after this. The release of a key held before it
      // (Esc, then Alt) goes to the focused program too; its raw release ends that press.
      XUngrabKeyboard(g_, CurrentTime);
      XFlush(g_);
      enfoncee_[keycode] = false;
      origine_[keycode] = Origine::Brute;
    } else if (avalee) {
      XAllowEvents(g_, AsyncKeyboard, CurrentTime);
      XFlush(g_);
    } else {
      // Its release goes to the focused program too; the raw one ends the press here.
      origine_[keycode] = Origine::Brute;
      rendre(keycode);
    }
    // A press taken through another key's grab, which does not freeze the keyboard (Alt pressed
    // while Esc is held), may be read after its raw release, which the raw side left to the
    // grab: its release came through the grab, to be read next, or went to the focused program
    // (the grab had ended), and the press ends here.
    if (relachee_brute_[keycode]) {
      if (relachee_par_la_saisie(keycode)) {
        origine_[keycode] = Origine::Saisie;
      } else {
        enfoncee_[keycode] = false;
        origine_[keycode] = Origine::Aucune;
        filtrer_relachee(etat_crochet(), *code);
      }
    }
  }

  // Hands the press that froze the keyboard back to the server (nothing when the keyboard is not
  // frozen by this grab).
  void rendre(unsigned keycode) {
    enfoncee_[keycode] = false;
    XAllowEvents(g_, ReplayKeyboard, CurrentTime);
    XFlush(g_);
  }

  // An event of the grabs' connection.
  void traiter(XEvent& e) {
    if (e.type == KeyPress) {
      unsigned keycode = e.xkey.keycode & 0xff;
      bool repetition = enfoncee_[keycode];
      enfoncee_[keycode] = true;
      unsigned mods = e.xkey.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
      if (raccourci_ && keycode == raccourci_->keycode && mods == raccourci_->masque) {
        if (!repetition) (void)emetteur_.envoyer(MessageRoue::raccourci());
        // Taken by a grab of keyboard mode with one more modifier than the shortcut's (AltGr),
        // the press froze the keyboard; the shortcut's own grab did not.
        XAllowEvents(g_, AsyncKeyboard, CurrentTime);
        XFlush(g_);
        return;
      }
      // A key of keyboard mode, its first press and its auto-repeats (the raw events carry
      // the first press only). Any other press that comes here is handed back: one taken by a
      // grab let go since (the keyboard stays frozen until it is). A key typed while a kept
      // press holds the keyboard (another key held with the wheel key Alt) cannot be handed
      // back: the server replays only the press that froze it.
      if (saisies_.count(keycode))
        traiter_saisie(e.xkey, repetition);
      else
        rendre(keycode);
    } else if (e.type == KeyRelease) {
      unsigned keycode = e.xkey.keycode & 0xff;
      enfoncee_[keycode] = false;
      if (origine_[keycode] == Origine::Saisie) {
        origine_[keycode] = Origine::Aucune;
        if (auto code = code_de_keycode(keycode)) filtrer_relachee(etat_crochet(), *code);
      }
    }
  }

  static unsigned masque_de(uint32_t modificateurs) {
    unsigned m = 0;
    if (modificateurs & MOD_ALT) m |= Mod1Mask;
    if (modificateurs & MOD_CONTROL) m |= ControlMask;
    if (modificateurs & MOD_SHIFT) m |= ShiftMask;
    if (modificateurs & MOD_WIN) m |= Mod4Mask;
    return m;
  }

  // Grabs each key with its mask and each Lock and Num Lock variant of it, in one round trip;
  // all or nothing. A synchronous grab freezes the keyboard at each press it takes, until the
  // thread has decided it.
  bool saisir(const std::vector<Saisie>& saisies, int mode_clavier = GrabModeAsync) {
    int erreur = sous_controle(g_, [&] {
      for (const Saisie& s : saisies)
        for (unsigned v : variantes())
          XGrabKey(g_, s.keycode, s.masque | v, racine_, False, GrabModeAsync, mode_clavier);
    });
    if (!erreur) return true;
    lacher(saisies);
    return false;
  }
  bool saisir(KeyCode keycode, unsigned masque, int mode_clavier = GrabModeAsync) {
    return saisir({{keycode, masque}}, mode_clavier);
  }

  void lacher(const std::vector<Saisie>& saisies) {
    sous_controle(g_, [&] {
      for (const Saisie& s : saisies)
        for (unsigned v : variantes()) XUngrabKey(g_, s.keycode, s.masque | v, racine_);
    });
  }
  void lacher(KeyCode keycode, unsigned masque) { lacher({{keycode, masque}}); }

  bool est_raccourci(KeyCode keycode, unsigned masque) const {
    return raccourci_ && raccourci_->keycode == keycode && raccourci_->masque == masque;
  }

  void enregistrer(const RaccourciClavier& r) {
    if (raccourci_) lacher(raccourci_->keycode, raccourci_->masque);
    raccourci_.reset();
    KeyCode keycode = 0;
    if (auto keysym = keysym_de_code(r.touche)) keycode = XKeysymToKeycode(g_, *keysym);
    unsigned masque = masque_de(r.modificateurs);
    if (keycode && saisir(keycode, masque))
      raccourci_ = Saisie{keycode, masque};
    else
      ecrire_erreur("Vireol : raccourci du mode clavier déjà pris");
  }

  // The keys that keyboard mode takes from the applications: Enter, Home, End, the arrows, Esc,
  // the wheel key and the direct keys, modifiers included. Every keycode whose key the hook reads
  // as one of them (Alt as the wheel key: both Alt keys), so that no key decided as swallowed in
  // that mode goes past the grab.
  std::vector<KeyCode> touches_du_mode_clavier() {
    TouchesCrochet t = lire_touches();
    std::vector<uint32_t> codes{13, 27, 35, 36, 37, 38, 39, 40, t.touche_roue};
    if (t.touches_directes)
      codes.insert(codes.end(), {t.touche_conversions, t.touche_outils, t.touche_actions});
    int min = 0, max = 0;
    XDisplayKeycodes(d_, &min, &max);
    std::vector<KeyCode> keycodes;
    for (int kc = min; kc <= max && kc <= 255; ++kc)
      if (auto code = code_de_keycode(static_cast<unsigned>(kc)))
        if (std::find(codes.begin(), codes.end(), touche_normalisee(*code)) != codes.end())
          keycodes.push_back(static_cast<KeyCode>(kc));
    return keycodes;
  }

  // The modifier masks that the modifier keys among `keycodes` set (Alt as the wheel key: Mod1).
  unsigned masques_des_modificateurs(const std::vector<KeyCode>& keycodes) {
    unsigned masques = 0;
    XModifierKeymap* carte = XGetModifierMapping(g_);
    if (!carte) return 0;
    for (int m = 0; m < 8; ++m)
      for (int k = 0; k < carte->max_keypermod; ++k) {
        const KeyCode kc = carte->modifiermap[m * carte->max_keypermod + k];
        if (kc && std::find(keycodes.begin(), keycodes.end(), kc) != keycodes.end())
          masques |= 1u << m;
      }
    XFreeModifiermap(carte);
    // Lock and Num Lock are the variants every grab takes anyway.
    return masques & ~(LockMask | verrou_numerique_);
  }

  // Each key of the mode is grabbed alone, and with every combination of the mode's own
  // modifiers held (a kept modifier lets the keyboard go: Alt+Right still moves the wheel,
  // Alt+Tab reaches the window manager). A combination another client holds is left to it, and
  // the shortcut's to the shortcut: grabbed again here, its grab would become the mode's and go
  // with the mode's end.
  void suivre_mode_clavier() {
    bool voulu = clavier_a_l_ecran(partage_);
    if (voulu == mode_saisi_) return;
    mode_saisi_ = voulu;
    if (voulu) {
      const std::vector<KeyCode> keycodes = touches_du_mode_clavier();
      const unsigned masques = masques_des_modificateurs(keycodes);
      // Every non-empty subset of `masques`.
      std::vector<unsigned> avec;
      for (unsigned m = masques; m != 0; m = (m - 1) & masques) avec.push_back(m);
      // All at once when no other client holds any of them, as is usual: one round trip, however
      // many there are. Else key by key, each combination on its own.
      std::vector<Saisie> toutes;
      for (KeyCode kc : keycodes) {
        toutes.push_back({kc, 0});
        for (unsigned m : avec)
          if (!est_raccourci(kc, m)) toutes.push_back({kc, m});
      }
      if (saisir(toutes, GrabModeSync)) {
        for (const Saisie& s : toutes) saisies_[s.keycode].push_back(s.masque);
      } else {
        for (KeyCode kc : keycodes) {
          if (!saisir(kc, 0, GrabModeSync)) continue;
          std::vector<unsigned>& tenus = saisies_[kc];
          tenus.push_back(0);
          for (unsigned m : avec)
            if (!est_raccourci(kc, m) && saisir(kc, m, GrabModeSync)) tenus.push_back(m);
        }
      }
    } else {
      std::vector<Saisie> tenues;
      for (const auto& [kc, tenus] : saisies_)
        for (unsigned m : tenus) tenues.push_back({static_cast<KeyCode>(kc), m});
      lacher(tenues);
      saisies_.clear();
    }
    touches_tenues.store(saisies_.size());
  }

  Display* d_;
  Display* g_;
  Window racine_;
  ExpediteurRoue emetteur_;
  const ExpediteurRoue* emetteur_touches_;
  const EtatPartageRoue& partage_;
  int reveil_ = -1;
  int xi_ = -1;
  unsigned verrou_numerique_ = 0;
  std::unordered_map<int, bool> xtest_;
  std::optional<Saisie> raccourci_;
  // The keys keyboard mode holds, each with the modifier masks it is grabbed with.
  std::unordered_map<unsigned, std::vector<unsigned>> saisies_;
  bool mode_saisi_ = false;
  std::array<bool, 256> enfoncee_{};
  std::array<bool, 256> injectee_{};
  // The server time of each key's last raw press.
  std::array<Time, 256> temps_brut_{};
  // Whether each key's last raw release came while its press was left to the grab.
  std::array<bool, 256> relachee_brute_{};
  // Where each held key's press was taken from: its raw event (decided there), the grab of
  // keyboard mode, or neither (its raw event left to the grab, which did not take it).
  enum class Origine : unsigned char { Aucune, Brute, Saisie, Ignoree };
  std::array<Origine, 256> origine_{};
  // Observed events read while looking for a press's raw twin, sent after it.
  std::deque<Observe> en_attente_;
};

void fil_crochet(ExpediteurRoue emetteur, const EtatPartageRoue* partage) {
  Display* d = ouvrir_affichage_x11();
  Display* g = d ? ouvrir_affichage_x11() : nullptr;
  if (!g) {
    fermer_affichage_x11(d);
    ecrire_erreur("Vireol : crochet clavier refusé");
    return;
  }
  affichage_du_fil.store(d);
  saisies_du_fil.store(g);
  const ExpediteurRoue* emetteur_touches;
  {
    std::lock_guard garde(verrou_emetteur);
    emetteur_touches = emetteur_crochet;
  }
  FilCrochet(d, g, std::move(emetteur), emetteur_touches, *partage).executer();
  // A connection that broke is left as it is: Xlib ends the process on any use of it.
  if (!arret_crochet.load()) return;
  // Stopped: the grabs go with the connections.
  saisies_du_fil.store(nullptr);
  affichage_du_fil.store(nullptr);
  fermer_affichage_x11(g);
  fermer_affichage_x11(d);
}

}  // namespace

std::optional<uint32_t> code_de_keysym(unsigned long keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<uint32_t>(keysym - XK_a + 'A');
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<uint32_t>(keysym - XK_A + 'A');
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<uint32_t>(keysym - XK_0 + '0');
  if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<uint32_t>(keysym - XK_F1 + 112);
  for (const auto& c : correspondances)
    if (c.keysym == keysym) return c.code;
  return std::nullopt;
}

std::optional<unsigned long> keysym_de_code(uint32_t code) {
  if (code >= 'A' && code <= 'Z') return XK_a + (code - 'A');
  if (code >= '0' && code <= '9') return XK_0 + (code - '0');
  if (code >= 112 && code <= 135) return XK_F1 + (code - 112);
  if (code == 16) return XK_Shift_L;
  if (code == 17) return XK_Control_L;
  if (code == 18) return XK_Alt_L;
  for (const auto& c : correspondances)
    if (c.code == code) return c.keysym;
  return std::nullopt;
}

void demarrer_crochet(ExpediteurRoue emetteur, const EtatPartageRoue& partage) {
  {
    std::lock_guard garde(verrou_emetteur);
    if (!emetteur_crochet) emetteur_crochet = new ExpediteurRoue(emetteur);
  }
  installer_gestionnaire_erreurs();
  (void)fil_du_crochet().demarrer([&]() -> FilArretable::Depart {
    return {demarrer_fil("vireol-crochet",
                         [emetteur = std::move(emetteur), &partage]() mutable {
                           fil_crochet(std::move(emetteur), &partage);
                         }),
            [] {
              arret_crochet.store(true);
              reveiller_crochet();
            }};
  });
}

void arreter_crochet() { fil_du_crochet().arreter(); }

size_t touches_tenues_mode_clavier() { return touches_tenues.load(); }

}  // namespace vireol
