// The keyboard thread on a real X server, its keys injected with XTest.
#include <gtest/gtest.h>
// gtest before Xlib, whose macros (None, Bool) clash with gtest's names.
#include "glisser/crochet_x11.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <thread>

#include "commun/fil.hpp"
#include "commun/fixtures.hpp"
#include "glisser/crochet.hpp"
#include "glisser/fil_roue.hpp"
#include "glisser/pause.hpp"
#include "glisser/selection_x11.hpp"
#include "glisser/serveur_x11.hpp"

extern char** environ;

namespace vireol {
namespace {

using namespace std::chrono_literals;

int derniere_erreur = 0;
int noter_erreur(Display*, XErrorEvent* e) {
  derniere_erreur = e->error_code;
  return 0;
}

// How many times the tests have released the wheel key (Alt).
std::atomic<size_t> alt_relachees{0};

// The test's own client: injects keys and buttons, holds grabs, owns a window.
struct Client {
  Display* d = nullptr;
  Window racine = 0;

  bool ouvrir() {
    if (!d) d = XOpenDisplay(nullptr);
    if (d) racine = DefaultRootWindow(d);
    return d;
  }

  ~Client() {
    if (d) XCloseDisplay(d);
  }

  KeyCode kc(KeySym s) { return XKeysymToKeycode(d, s); }

  // Injects a key event, sent with the next flush.
  void injecter(KeySym s, bool bas) {
    XTestFakeKeyEvent(d, kc(s), bas, CurrentTime);
    if (s == XK_Alt_L && !bas) ++alt_relachees;
  }
  void touche(KeySym s, bool bas) {
    injecter(s, bas);
    XSync(d, False);
  }
  void taper(std::initializer_list<KeySym> touches) {
    for (auto s : touches) touche(s, true);
    for (auto it = std::rbegin(touches); it != std::rend(touches); ++it) touche(*it, false);
  }
  void bouton(bool bas) {
    XTestFakeButtonEvent(d, 1, bas, CurrentTime);
    XSync(d, False);
  }

  // Grabs the key with the Lock variants; false when another client holds it.
  bool saisir(KeySym s, unsigned mods) {
    XSync(d, False);
    derniere_erreur = 0;
    auto avant = XSetErrorHandler(noter_erreur);
    XGrabKey(d, kc(s), mods, racine, False, GrabModeAsync, GrabModeAsync);
    XGrabKey(d, kc(s), mods | LockMask, racine, False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    XSetErrorHandler(avant);
    if (derniere_erreur) lacher(s, mods);
    return derniere_erreur == 0;
  }
  void lacher(KeySym s, unsigned mods) {
    XUngrabKey(d, kc(s), mods, racine);
    XUngrabKey(d, kc(s), mods | LockMask, racine);
    XSync(d, False);
  }
  // A key press that reached a window, with the modifiers held.
  struct Appui {
    KeySym touche;
    unsigned modificateurs;
    bool operator==(const Appui&) const = default;
    friend void PrintTo(const Appui& a, std::ostream* os) {
      *os << XKeysymToString(a.touche) << (a.modificateurs & Mod1Mask ? "+Alt" : "");
    }
  };
  // The key presses that reach the window, in order, until `jusqua` has reached it (a key the
  // test presses last, grabbed by nobody); only `jusqua` when it never comes.
  std::vector<Appui> appuis_jusqua(Window w, KeySym jusqua) {
    std::vector<Appui> r;
    bool venue = false;
    const auto lire = [&] {
      while (!venue && XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != KeyPress || e.xkey.window != w) continue;
        KeySym s = XLookupKeysym(&e.xkey, 0);
        if (s == jusqua)
          venue = true;
        else
          r.push_back({s, e.xkey.state & (ShiftMask | ControlMask | Mod1Mask)});
      }
      return venue;
    };
    if (tests::attendre(lire, 5s, [] { std::this_thread::sleep_for(5ms); })) return r;
    return {{jusqua, 0}};
  }
  // The keys but Alt that reach the window, as `appuis_jusqua` reads them.
  std::vector<KeySym> touches_jusqua(Window w, KeySym jusqua) {
    std::vector<KeySym> r;
    for (const auto& a : appuis_jusqua(w, jusqua))
      // Alt is the test's own mark that the thread has caught up.
      if (a.touche != XK_Alt_L) r.push_back(a.touche);
    return r;
  }
};

// A private X server for the process, so that no other program on a shared display holds keys or
// receives the injected ones. Its number is read from -displayfd.
struct ServeurX {
  pid_t pid = -1;
  bool pret = false;

  ServeurX() {
    // A death test's own process uses its parent's server, named in the environment it got.
    if (::testing::internal::InDeathTestChild() && std::getenv("DISPLAY")) {
      pret = true;
      return;
    }
    int tube[2];
    if (pipe(tube) != 0) return;
    std::string fd = std::to_string(tube[1]);
    std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-screen", "0", "640x480x24",
                                  "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
    ::close(tube[1]);
    std::string numero;
    char c;
    while (pid > 0 && ::read(tube[0], &c, 1) == 1 && c != '\n') numero += c;
    ::close(tube[0]);
    if (numero.empty()) return;
    setenv("DISPLAY", (":" + numero).c_str(), 1);
    pret = true;
  }
  ~ServeurX() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

ServeurX& serveur() {
  static ServeurX s;
  return s;
}

// One keyboard thread per process, started with Ctrl+Alt+W already held by another client. Its
// journal tells when the thread has taken a key: every press and release of the wheel key is
// written there, after the press's message was sent.
struct Monde {
  Client autre;
  CanalRoue canal = creer_canal_roue();
  // The wheel's flags the thread follows (never freed: the thread outlives the tests).
  EtatPartageRoue partage;
  tests::DossierTemporaire dossier;
  std::filesystem::path chemin_journal = dossier / "journal.txt";
  std::string erreurs;

  Monde() {
    setenv("VIREOL_JOURNAL", chemin_journal.c_str(), 1);
    autre.ouvrir();
    autre.saisir(XK_w, ControlMask | Mod1Mask);
    auto chemin = dossier / "stderr.txt";
    int sauve = dup(2);
    int f = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(f, 2);
    ::close(f);
    demarrer_crochet(canal.expediteur, partage);
    (void)tests::attendre(
        [&] {
          erreurs = tests::lire_fichier(chemin);
          return erreurs.find("pris") != std::string::npos;
        },
        5s);
    dup2(sauve, 2);
    ::close(sauve);
    autre.lacher(XK_w, ControlMask | Mod1Mask);
  }

  // The messages already sent.
  std::vector<std::string> deja_recus() {
    std::vector<std::string> r;
    while (auto e = canal.recepteur.essayer_recevoir())
      r.push_back(texte_debug(std::get<MessageRoue>(*e)));
    return r;
  }
  // The messages sent until `attendu` comes (it included), all of them when it never does.
  std::vector<std::string> recus_jusqua(const std::string& attendu) {
    std::vector<std::string> r;
    // Each check waits for the next message itself.
    (void)tests::attendre(
        [&] {
          auto e = canal.recepteur.recevoir_pendant(20ms);
          if (e) r.push_back(texte_debug(std::get<MessageRoue>(*e)));
          return e && r.back() == attendu;
        },
        5s, [] {});
    return r;
  }
  // How many times `ligne` shows in the journal.
  size_t compte(const std::string& ligne) {
    const auto texte = tests::lire_fichier(chemin_journal);
    size_t n = 0;
    for (auto p = texte.find(ligne); p != std::string::npos; p = texte.find(ligne, p + 1)) ++n;
    return n;
  }
  // Whether the thread has taken every release of the wheel key injected so far (5 s at most),
  // each journaled once: it has then taken every key typed before. (A wait for the next release
  // line could take an earlier release, read late, for the last one.) A release missed is counted
  // once.
  bool alt_relachee() {
    const std::string ligne = "touche 0xa4 relâchée";
    const size_t attendues = alt_relachees.load() - manquees_;
    if (tests::attendre([&] { return compte(ligne) >= attendues; }, 5s)) return true;
    manquees_ += attendues - std::min(attendues, compte(ligne));
    return false;
  }
  size_t manquees_ = 0;
};

Monde* monde() {
  static Monde* m = new Monde;
  return m;
}

// The hook thread is stopped before the process exits: left running, it would end when the X
// server goes, unhooking its wake-up while the program's globals are destroyed.
class ArretDuCrochet : public ::testing::Environment {
 public:
  void TearDown() override { arreter_crochet(); }
};
[[maybe_unused]] const auto* const arret_du_crochet =
    ::testing::AddGlobalTestEnvironment(new ArretDuCrochet);

class CrochetX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!serveur().pret) GTEST_SKIP() << "Xvfb absent";
    m = monde();
    ASSERT_TRUE(client.ouvrir());
    ecrire_touches(TouchesCrochet{});
    m->deja_recus();
  }
  // Releases the wheel key (Alt) and waits until the thread has taken the release.
  void relacher_alt() {
    client.touche(XK_Alt_L, false);
    EXPECT_TRUE(m->alt_relachee());
  }
  // Taps the wheel key (Alt) and waits until the thread has taken its release: the messages of
  // the press are sent by then.
  std::vector<std::string> taper_alt() {
    client.touche(XK_Alt_L, true);
    relacher_alt();
    return m->deja_recus();
  }
  Monde* m = nullptr;
  Client client;
};

using S = std::vector<std::string>;

TEST_F(CrochetX11, ToucheDeRoueBoutonEnfonce) {
  EXPECT_EQ(taper_alt(), S{});
  // The server has taken the button before the key that follows it.
  client.bouton(true);
  EXPECT_EQ(taper_alt(), S{"Ouvrir(Accueil)"});
  client.bouton(false);
}

// Presses the keys until the thread answers with Raccourci (it takes a change up on its own time).
bool attendre_raccourci(Monde* m, Client& client, std::initializer_list<KeySym> touches) {
  return tests::attendre(
      [&] {
        client.taper(touches);
        auto e = m->canal.recepteur.recevoir_pendant(150ms);
        return e && texte_debug(std::get<MessageRoue>(*e)) == "Raccourci";
      },
      5s, [] {});
}

TEST_F(CrochetX11, RaccourciPrisPuisChange) {
  EXPECT_EQ(m->erreurs, "Vireol : raccourci du mode clavier déjà pris\n");
  // Held by another client at start: the thread holds nothing.
  EXPECT_TRUE(client.saisir(XK_w, ControlMask | Mod1Mask));
  client.lacher(XK_w, ControlMask | Mod1Mask);

  appliquer_touches({{"raccourci_clavier", "Ctrl+Alt+W"}});
  ASSERT_TRUE(attendre_raccourci(m, client, {XK_Control_L, XK_Alt_L, XK_w}));
  EXPECT_FALSE(client.saisir(XK_w, ControlMask | Mod1Mask));
  // A held shortcut counts once: its auto-repeats (presses without release) bring nothing;
  // the next whole press tells that they have been taken.
  m->deja_recus();
  client.touche(XK_Control_L, true);
  client.touche(XK_Alt_L, true);
  for (int i = 0; i < 4; ++i) client.touche(XK_w, true);
  client.touche(XK_w, false);
  client.touche(XK_w, true);
  client.touche(XK_w, false);
  client.touche(XK_Alt_L, false);
  client.touche(XK_Control_L, false);
  EXPECT_EQ(m->recus_jusqua("Raccourci"), S{"Raccourci"});
  EXPECT_EQ(m->recus_jusqua("Raccourci"), S{"Raccourci"});

  appliquer_touches({{"raccourci_clavier", "Ctrl+Shift+F5"}});
  ASSERT_TRUE(attendre_raccourci(m, client, {XK_Control_L, XK_Shift_L, XK_F5}));
  EXPECT_TRUE(client.saisir(XK_w, ControlMask | Mod1Mask)) << "Ctrl+Alt+W freed";
  client.lacher(XK_w, ControlMask | Mod1Mask);
}

// The modifiers let go before the W of the shortcut: the wheel key (Alt) is released while the
// shortcut's grab is active, and the thread must see it released.
TEST_F(CrochetX11, ToucheRelacheePendantLeRaccourci) {
  appliquer_touches({{"raccourci_clavier", "Ctrl+Alt+W"}});
  ASSERT_TRUE(attendre_raccourci(m, client, {XK_Control_L, XK_Alt_L, XK_w}));
  m->deja_recus();
  client.touche(XK_Control_L, true);
  client.touche(XK_Alt_L, true);
  client.touche(XK_w, true);
  client.touche(XK_Alt_L, false);
  client.touche(XK_Control_L, false);
  client.touche(XK_w, false);
  EXPECT_EQ(m->recus_jusqua("Raccourci"), S{"Raccourci"});
  EXPECT_TRUE(m->alt_relachee());
  // The next press of the wheel key during a drag is a press, not an auto-repeat.
  client.bouton(true);
  EXPECT_EQ(taper_alt(), S{"Ouvrir(Accueil)"});
  client.bouton(false);
}

struct FenetreTest {
  Client& client;
  Window w;
  explicit FenetreTest(Client& c) : client(c) {
    w = XCreateSimpleWindow(c.d, c.racine, 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(c.d, w, KeyPressMask | StructureNotifyMask);
    XMapWindow(c.d, w);
    XEvent e;
    do XWindowEvent(c.d, w, StructureNotifyMask, &e);
    while (e.type != MapNotify);
    XSetInputFocus(c.d, w, RevertToParent, CurrentTime);
    XSync(c.d, False);
  }
  ~FenetreTest() {
    XDestroyWindow(client.d, w);
    XSync(client.d, False);
  }
  // Taps the keys, then `a`: the keys that reached the window before it.
  std::vector<KeySym> taper(std::initializer_list<KeySym> touches) {
    for (auto s : touches) client.taper({s});
    client.taper({XK_a});
    return client.touches_jusqua(w, XK_a);
  }
};

// Waits (5 s at most) until the keyboard thread holds the grabs of keyboard mode (`tenues`) or
// has let them all go. (Probing them with grabs of another client would race with its own: a key
// that client holds at that moment cannot be grabbed.)
bool saisies_du_mode(bool tenues) {
  return tests::attendre([&] { return (touches_tenues_mode_clavier() > 0) == tenues; }, 5s);
}

// Opens or closes keyboard mode for the thread, the wheel on screen, and waits until Right no
// longer reaches, or again reaches, the window (the thread takes the flags up on its own time). Then the messages
// of those presses are taken off the channel, once the thread has taken a later key (the
// wheel key, whose release it journals).
bool mode_clavier_suivi(Monde* m, FenetreTest& f, bool ouvert) {
  m->partage.roue_ouverte = ouvert;
  m->partage.mode_clavier = ouvert;
  m->partage.roue_a_l_ecran = ouvert;
  reveiller_crochet();
  if (!tests::attendre([&] { return f.taper({XK_Right}).empty() == ouvert; }, 5s, [] {}))
    return false;
  f.client.taper({XK_Alt_L});
  bool pris = m->alt_relachee();
  m->deja_recus();
  return pris;
}

TEST_F(CrochetX11, ModeClavierAvaleLesTouchesDeNavigation) {
  FenetreTest f(client);
  EXPECT_EQ(f.taper({XK_Right}), std::vector<KeySym>{XK_Right});

  // Open in keyboard mode but not yet on screen (its page has not painted): the keys still
  // reach the applications, for as long as it stays out of sight.
  m->partage.roue_ouverte = true;
  m->partage.mode_clavier = true;
  m->partage.roue_a_l_ecran = false;
  reveiller_crochet();
  EXPECT_FALSE(tests::attendre([&] { return f.taper({XK_Right}) != std::vector<KeySym>{XK_Right}; },
                               250ms, [] { std::this_thread::sleep_for(50ms); }))
      << "a key taken while the wheel was out of sight";

  ASSERT_TRUE(mode_clavier_suivi(m, f, true));
  m->deja_recus();
  EXPECT_EQ(f.taper({XK_Right}), std::vector<KeySym>{});
  EXPECT_EQ(m->recus_jusqua("Naviguer(Suivant)"), S{"Naviguer(Suivant)"});

  // Held down, the key keeps stepping with the server's auto-repeat.
  client.touche(XK_Right, true);
  S pas;
  for (int i = 0; i < 4; ++i) {
    auto r = m->recus_jusqua("Naviguer(Suivant)");
    pas.insert(pas.end(), r.begin(), r.end());
  }
  client.touche(XK_Right, false);
  EXPECT_EQ(pas, S(4, "Naviguer(Suivant)"));
  EXPECT_EQ(f.taper({}), std::vector<KeySym>{});

  ASSERT_TRUE(mode_clavier_suivi(m, f, false));
  m->deja_recus();
  EXPECT_EQ(f.taper({XK_Right}), std::vector<KeySym>{XK_Right});
  EXPECT_EQ(m->deja_recus(), S{});
}

// A key of keyboard mode reaches the focused window or the wheel, never both. The thread learns
// of keyboard mode from the next event it reads (here the flags change without waking it), as a
// thread held up would: the keys typed until its grab holds reach the window, the first of them
// at least, and none moves the wheel; from the grab on, each key moves the wheel and none
// reaches the window. The keys come one by one, each followed by a key that reaches the window
// whatever the mode, so that the window's keys are known in order.
TEST_F(CrochetX11, UneToucheVaALaFenetreOuALaRoueJamaisAuxDeux) {
  FenetreTest f(client);
  // Once the thread has taken a key typed now, it has taken those of the tests before and sleeps
  // until the first key here (a late one would wake it, and it would place the grabs before).
  EXPECT_EQ(taper_alt(), S{});
  const KeySym cycle[] = {XK_Home, XK_End, XK_Right, XK_Left, XK_Down, XK_Up};
  auto message_de = [](KeySym s) -> std::string {
    switch (s) {
      case XK_Home: return "Naviguer(Premier)";
      case XK_End: return "Naviguer(Dernier)";
      case XK_Right: case XK_Down: return "Naviguer(Suivant)";
      default: return "Naviguer(Precedent)";
    }
  };
  m->partage.roue_ouverte = true;
  m->partage.mode_clavier = true;
  m->partage.roue_a_l_ecran = true;
  std::vector<KeySym> tapees, fenetre;
  // Until the wheel has taken four keys in a row, 5 s at most: a count of keys would stand for
  // the time the thread takes to place the mode's grabs, which grows with their number and the
  // server's load. A key that a grab takes holds the keyboard, and the keys behind it, until the
  // thread has placed them all and decided it.
  (void)tests::attendre(
      [&] {
        if (tapees.size() - fenetre.size() >= 4) return true;
        tapees.push_back(cycle[tapees.size() % std::size(cycle)]);
        auto r = f.taper({tapees.back()});
        fenetre.insert(fenetre.end(), r.begin(), r.end());
        return false;
      },
      5s, [] {});
  const size_t k = fenetre.size();
  ASSERT_LT(k, tapees.size()) << "the wheel never took a key";
  EXPECT_GE(k, 1u) << "the first key, typed before the grab, reaches the window";
  EXPECT_EQ(fenetre, std::vector<KeySym>(tapees.begin(), tapees.begin() + long(k)));
  S attendus;
  for (size_t i = k; i < tapees.size(); ++i) attendus.push_back(message_de(tapees[i]));
  // The wheel's messages, then every other message the thread sent for these keys: it has
  // read them all once it has taken the wheel key (Alt) pressed after them.
  S recus;
  (void)tests::attendre(
      [&] {
        if (recus.size() >= attendus.size()) return true;
        if (auto e = m->canal.recepteur.recevoir_pendant(20ms))
          recus.push_back(texte_debug(std::get<MessageRoue>(*e)));
        return false;
      },
      5s, [] {});
  client.taper({XK_Alt_L});
  EXPECT_TRUE(m->alt_relachee());
  for (auto& r : m->deja_recus())
    if (r != "Changer(Accueil)") recus.push_back(r);
  EXPECT_EQ(recus, attendus);

  ASSERT_TRUE(mode_clavier_suivi(m, f, false));
}

// A key of keyboard mode typed once the wheel has closed, before the thread has let its grabs go
// (it learns of the close from the next event it reads, as a thread held up would), reaches the
// focused window and moves no wheel: the grab that took it hands it back. It went to no one.
TEST_F(CrochetX11, ToucheApresLaFermetureRendueALaFenetre) {
  FenetreTest f(client);
  for (KeySym touche : {XK_Right, XK_Escape}) {
    ASSERT_TRUE(mode_clavier_suivi(m, f, true));
    m->partage.roue_ouverte = false;
    m->partage.mode_clavier = false;
    m->partage.roue_a_l_ecran = false;
    EXPECT_EQ(f.taper({touche}), std::vector<KeySym>{touche});
    // The thread has read the key once it has taken the wheel key pressed after it.
    client.taper({XK_Alt_L});
    EXPECT_TRUE(m->alt_relachee());
    EXPECT_EQ(m->deja_recus(), S{});
  }
  ASSERT_TRUE(mode_clavier_suivi(m, f, false));
}

// A key held since before keyboard mode took the keyboard stays with the window that got its
// press: its auto-repeats, which the mode's grab sees pressed with nothing under it, still reach
// the window, and move no wheel.
TEST_F(CrochetX11, ToucheTenueAvantLeModeClavierResteALaFenetre) {
  FenetreTest f(client);
  client.touche(XK_Right, true);
  m->partage.roue_ouverte = true;
  m->partage.mode_clavier = true;
  m->partage.roue_a_l_ecran = true;
  reveiller_crochet();
  // The mode's grabs hold (a key typed would end the auto-repeat); the auto-repeat has begun a
  // second after the press.
  const bool tenu = saisies_du_mode(true);
  std::this_thread::sleep_for(1s);
  if (!tenu) client.touche(XK_Right, false);
  ASSERT_TRUE(tenu);
  auto apres = f.taper({});
  client.touche(XK_Right, false);
  EXPECT_GT(std::count(apres.begin(), apres.end(), XK_Right), 0);
  client.taper({XK_Alt_L});
  EXPECT_TRUE(m->alt_relachee());
  const auto recus = m->deja_recus();
  EXPECT_EQ(std::count(recus.begin(), recus.end(), "Naviguer(Suivant)"), 0);
  ASSERT_TRUE(mode_clavier_suivi(m, f, false));
}

// The wheel key Alt held down in keyboard mode: its press is the wheel's, and keys the wheel does
// not use typed meanwhile (Alt+Tab, Alt+F4) reach the focused window with Alt, as they would
// without the wheel; a key of the mode (Alt+Right) moves the wheel only. Once Alt is released, its
// next press is a new one for the wheel. The grab that took Alt's press kept the keyboard until
// its release: those keys reached no program.
TEST_F(CrochetX11, ToucheSousLeModificateurAvaleVaALaFenetre) {
  FenetreTest f(client);
  ASSERT_TRUE(mode_clavier_suivi(m, f, true));
  m->deja_recus();
  client.touche(XK_Alt_L, true);
  client.taper({XK_Tab});
  client.taper({XK_F4});
  client.taper({XK_Right});
  relacher_alt();
  client.taper({XK_a});
  using A = Client::Appui;
  EXPECT_EQ(client.appuis_jusqua(f.w, XK_a),
            (std::vector<A>{{XK_Tab, Mod1Mask}, {XK_F4, Mod1Mask}}));
  EXPECT_EQ(taper_alt(), (S{"Changer(Accueil)", "Naviguer(Suivant)", "Changer(Accueil)"}));
  ASSERT_TRUE(mode_clavier_suivi(m, f, false));
}

// The wheel key Alt pressed while a key of keyboard mode (Esc) is held, either released first:
// the thread sees both released, so that afterwards, in a drag, Esc closes the wheel and Alt
// opens it. The keyboard let go at Alt's press sent Esc's release to the window; Alt released
// after Esc, once the grab that took Esc had ended, went there too. Left waiting for either
// release through the grab, the thread took the key's later presses for the grab's.
TEST_F(CrochetX11, ModificateurPendantUneToucheDuModeTenue) {
  FenetreTest f(client);
  for (KeySym relachee_d_abord : {XK_Alt_L, XK_Escape}) {
    SCOPED_TRACE(XKeysymToString(relachee_d_abord));
    ASSERT_TRUE(mode_clavier_suivi(m, f, true));
    m->deja_recus();
    client.touche(XK_Escape, true);
    client.touche(XK_Alt_L, true);
    if (relachee_d_abord == XK_Escape) client.touche(XK_Escape, false);
    relacher_alt();
    if (relachee_d_abord == XK_Alt_L) client.touche(XK_Escape, false);
    EXPECT_EQ(f.taper({}), std::vector<KeySym>{});
    EXPECT_EQ(m->recus_jusqua("Changer(Accueil)"), (S{"Fermer", "Changer(Accueil)"}));
    ASSERT_TRUE(mode_clavier_suivi(m, f, false));
    m->partage.roue_ouverte = true;
    client.taper({XK_Escape});
    EXPECT_EQ(m->recus_jusqua("Fermer"), S{"Fermer"});
    m->partage.roue_ouverte = false;
    client.bouton(true);
    EXPECT_EQ(taper_alt(), S{"Ouvrir(Accueil)"});
    client.bouton(false);
  }
}

// Two presses of the wheel key within one millisecond of the server's clock, the second taken
// through the grab of a key of the mode held meanwhile (Esc): the second's release is taken too,
// however the thread reads the two connections.
TEST_F(CrochetX11, DeuxAppuisDansLaMemeMilliseconde) {
  FenetreTest f(client);
  ASSERT_TRUE(mode_clavier_suivi(m, f, true));
  int perdus = 0;
  for (int i = 0; i < 20; ++i) {
    for (auto [s, bas] : {std::pair{XK_Alt_L, true}, {XK_Alt_L, false}, {XK_Escape, true},
                          {XK_Alt_L, true}})
      client.injecter(s, bas);
    XSync(client.d, False);
    client.touche(XK_Alt_L, false);
    client.touche(XK_Escape, false);
    if (!m->alt_relachee()) ++perdus;
    m->deja_recus();
  }
  EXPECT_EQ(perdus, 0);
  ASSERT_TRUE(mode_clavier_suivi(m, f, false));
}

// A combination of a key of keyboard mode that another client holds (a window manager's Alt+Left)
// stays that client's; keyboard mode takes the key alone and its other combinations.
TEST_F(CrochetX11, CombinaisonTenueParUnAutreClientLuiReste) {
  FenetreTest f(client);
  ASSERT_TRUE(m->autre.saisir(XK_Left, Mod1Mask));
  ASSERT_TRUE(mode_clavier_suivi(m, f, true));
  m->deja_recus();
  client.touche(XK_Alt_L, true);
  client.taper({XK_Left});
  client.taper({XK_Right});
  relacher_alt();
  client.taper({XK_Left});
  EXPECT_EQ(taper_alt(), (S{"Changer(Accueil)", "Naviguer(Suivant)", "Naviguer(Precedent)",
                            "Changer(Accueil)"}));
  std::vector<KeySym> a_l_autre;
  while (XPending(m->autre.d)) {
    XEvent e;
    XNextEvent(m->autre.d, &e);
    if (e.type == KeyPress) a_l_autre.push_back(XLookupKeysym(&e.xkey, 0));
  }
  EXPECT_EQ(a_l_autre, std::vector<KeySym>{XK_Left});
  m->autre.lacher(XK_Left, Mod1Mask);
  ASSERT_TRUE(mode_clavier_suivi(m, f, false));
}

// A shortcut made of a key of keyboard mode and the mode's own modifier (Alt+Right) stays the
// shortcut's: in keyboard mode its press sends the shortcut and leaves the keyboard to the keys
// typed after it, AltGr held too (the wheel key as well, and a modifier the shortcut ignores),
// and once the mode is over the shortcut still works.
TEST_F(CrochetX11, RaccourciSurUneToucheDuModeClavier) {
  FenetreTest f(client);
  appliquer_touches({{"raccourci_clavier", "Alt+Right"}});
  ASSERT_TRUE(attendre_raccourci(m, client, {XK_Alt_L, XK_Right}));
  ASSERT_TRUE(mode_clavier_suivi(m, f, true));
  // The first key is the wheel key's press; AltGr, read as Alt, makes the second no new one.
  const std::vector<KeySym> cas[] = {{XK_Alt_L, XK_Right},
                                     {XK_ISO_Level3_Shift, XK_Alt_L, XK_Right}};
  for (const auto& touches : cas) {
    m->deja_recus();
    for (KeySym t : touches) client.touche(t, true);
    for (auto t = touches.rbegin(); t != touches.rend(); ++t) client.touche(*t, false);
    EXPECT_EQ(m->recus_jusqua("Raccourci"), (S{"Changer(Accueil)", "Raccourci"}));
    EXPECT_EQ(f.taper({XK_Escape}), std::vector<KeySym>{});
    EXPECT_EQ(m->recus_jusqua("Fermer"), S{"Fermer"});
  }
  ASSERT_TRUE(mode_clavier_suivi(m, f, false));
  EXPECT_TRUE(attendre_raccourci(m, client, {XK_Alt_L, XK_Right}));
  appliquer_touches({{"raccourci_clavier", "Ctrl+Alt+W"}});
  ASSERT_TRUE(attendre_raccourci(m, client, {XK_Control_L, XK_Alt_L, XK_w}));
}

// Every connection of the program to the X server is opened through ouvrir_affichage_x11,
// under the lock that keeps them from one another: the clipboard reader's too.
TEST(ServeurX11, LeLecteurDuPressePapiersOuvreParLOuvertureCommune) {
  if (!serveur().pret) GTEST_SKIP() << "Xvfb absent";
  static std::atomic<int> ouvertures{0};
  OuvertureX11 avant = remplacer_ouverture_x11([]() -> _XDisplay* {
    ++ouvertures;
    return XOpenDisplay(nullptr);
  });
  auto fichiers = selection_presse_papiers_x11(50ms);
  remplacer_ouverture_x11(avant);
  ASSERT_TRUE(fichiers.ok());
  EXPECT_TRUE(fichiers.valeur().empty());
  EXPECT_EQ(ouvertures.load(), 1);
}

// Paused from the tray, a wheel opened in keyboard mode by a launch request still answers its
// keys, and a click of any length closes it.
TEST_F(CrochetX11, ModeClavierEnPause) {
  FenetreTest f(client);
  EN_PAUSE = true;
  ASSERT_TRUE(mode_clavier_suivi(m, f, true));
  m->deja_recus();
  EXPECT_EQ(f.taper({XK_Right, XK_Return, XK_Escape}), std::vector<KeySym>{});
  EXPECT_EQ(m->recus_jusqua("Fermer"), (S{"Naviguer(Suivant)", "Naviguer(Valider)", "Fermer"}));
  client.bouton(true);
  client.bouton(false);
  EXPECT_EQ(m->recus_jusqua("Fermer"), S{"Fermer"});
  // Paused and closed, the wheel key opens nothing.
  ASSERT_TRUE(mode_clavier_suivi(m, f, false));
  EN_PAUSE = true;
  client.bouton(true);
  EXPECT_EQ(taper_alt(), S{});
  client.bouton(false);
  EN_PAUSE = false;
}

// Run without VIREOL_ACCEPTER_INJECTE: injected keys decide nothing; the shortcut still works.
TEST_F(CrochetX11, SansInjection) {
  client.bouton(true);
  EXPECT_EQ(taper_alt(), S{});
  client.bouton(false);
  appliquer_touches({{"raccourci_clavier", "Ctrl+Alt+W"}});
  EXPECT_TRUE(attendre_raccourci(m, client, {XK_Control_L, XK_Alt_L, XK_w}));
}

// Run without VIREOL_ACCEPTER_INJECTE: in keyboard mode the grabs take the injected keys of the
// mode, and the decision, which refuses them, hands each back: they reach the focused window and
// move no wheel.
TEST_F(CrochetX11, ModeClavierRendLesTouchesRefuseesSansInjection) {
  FenetreTest f(client);
  m->partage.roue_ouverte = true;
  m->partage.mode_clavier = true;
  m->partage.roue_a_l_ecran = true;
  reveiller_crochet();
  ASSERT_TRUE(saisies_du_mode(true));
  EXPECT_EQ(f.taper({XK_Right, XK_Return, XK_Escape, XK_Home}),
            (std::vector<KeySym>{XK_Right, XK_Return, XK_Escape, XK_Home}));
  EXPECT_EQ(taper_alt(), S{});
  m->partage.roue_ouverte = false;
  m->partage.mode_clavier = false;
  m->partage.roue_a_l_ecran = false;
  reveiller_crochet();
  ASSERT_TRUE(saisies_du_mode(false));
}

// Stopped, the keyboard thread ends, and its grabs go with its connections: another client can
// take its shortcut. In a process of its own (one keyboard thread per process, for good), on
// the server of the other tests, whose thread holds Ctrl+Alt+W: this one takes Ctrl+Alt+K.
TEST(CrochetX11Arret, ArretLacheLeRaccourci) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (!serveur().pret) GTEST_SKIP() << "Xvfb absent";
  EXPECT_EXIT(
      {
        Client client;
        if (!client.ouvrir()) std::_Exit(2);
        appliquer_touches({{"raccourci_clavier", "Ctrl+Alt+K"}});
        auto canal = creer_canal_roue();
        static EtatPartageRoue partage;
        demarrer_crochet(canal.expediteur, partage);
        // The shortcut's message says the thread holds its grab and runs its loop.
        const bool tenu = tests::attendre(
            [&] {
              bool vu = false;
              client.taper({XK_Control_L, XK_Alt_L, XK_k});
              while (auto e = canal.recepteur.recevoir_pendant(100ms))
                vu = vu || *e == EvenementRoue(MessageRoue::raccourci());
              return vu;
            },
            10s, [] {});
        if (!tenu) std::_Exit(3);
        if (client.saisir(XK_k, ControlMask | Mod1Mask)) std::_Exit(4);
        tests::fini_avant(10s, "arreter_crochet", arreter_crochet);
        for (const auto& nom : fils_nommes_vivants())
          if (nom == "vireol-crochet") std::_Exit(5);
        if (!client.saisir(XK_k, ControlMask | Mod1Mask)) std::_Exit(6);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vireol
