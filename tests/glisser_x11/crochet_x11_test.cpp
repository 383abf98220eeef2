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

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "commun/fixtures.hpp"
#include "glisser/crochet.hpp"
#include "glisser/fil_roue.hpp"

extern char** environ;

namespace vireol {
namespace {

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;

int derniere_erreur = 0;
int noter_erreur(Display*, XErrorEvent* e) {
  derniere_erreur = e->error_code;
  return 0;
}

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

  void touche(KeySym s, bool bas) {
    XTestFakeKeyEvent(d, kc(s), bas, CurrentTime);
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
  // The key presses that reach the window within the delay.
  std::vector<KeySym> touches_recues(Window w, std::chrono::milliseconds delai) {
    std::vector<KeySym> r;
    auto fin = Horloge::now() + delai;
    while (Horloge::now() < fin) {
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == KeyPress && e.xkey.window == w) r.push_back(XLookupKeysym(&e.xkey, 0));
      }
      std::this_thread::sleep_for(5ms);
    }
    return r;
  }
};

// A private X server for the process, so that no other program on a shared display holds keys or
// receives the injected ones. Its number is read from -displayfd.
struct ServeurX {
  pid_t pid = -1;
  bool pret = false;

  ServeurX() {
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

// One keyboard thread per process, started with Ctrl+Alt+W already held by another client.
struct Monde {
  Client autre;
  CanalRoue canal = creer_canal_roue();
  std::string erreurs;

  Monde() {
    autre.ouvrir();
    autre.saisir(XK_w, ControlMask | Mod1Mask);
    tests::DossierTemporaire dossier;
    auto chemin = dossier / "stderr.txt";
    int sauve = dup(2);
    int f = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(f, 2);
    ::close(f);
    demarrer_crochet(canal.expediteur);
    auto fin = Horloge::now() + 5s;
    while (Horloge::now() < fin && erreurs.find("pris") == std::string::npos) {
      std::this_thread::sleep_for(20ms);
      erreurs = tests::lire_fichier(chemin);
    }
    dup2(sauve, 2);
    ::close(sauve);
    autre.lacher(XK_w, ControlMask | Mod1Mask);
  }

  std::vector<std::string> recus(std::chrono::milliseconds delai) {
    std::vector<std::string> r;
    auto fin = Horloge::now() + delai;
    while (Horloge::now() < fin)
      if (auto e = canal.recepteur.recevoir_pendant(10ms))
        r.push_back(texte_debug(std::get<MessageRoue>(*e)));
    return r;
  }
};

Monde* monde() {
  static Monde* m = new Monde;
  return m;
}

class CrochetX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!serveur().pret) GTEST_SKIP() << "Xvfb absent";
    m = monde();
    ASSERT_TRUE(client.ouvrir());
    ecrire_touches(TouchesCrochet{});
    m->recus(50ms);
  }
  Monde* m = nullptr;
  Client client;
};

using S = std::vector<std::string>;

// The thread reads the button when it takes the key's event: the test leaves it the time a
// hand would.
TEST_F(CrochetX11, ToucheDeRoueBoutonEnfonce) {
  client.taper({XK_Alt_L});
  EXPECT_EQ(m->recus(150ms), S{});
  client.bouton(true);
  std::this_thread::sleep_for(100ms);
  client.taper({XK_Alt_L});
  EXPECT_EQ(m->recus(300ms), S{"Ouvrir(Accueil)"});
  client.bouton(false);
}

// Presses the keys until the thread answers with Raccourci (it takes a change up on its own time).
bool attendre_raccourci(Monde* m, Client& client, std::initializer_list<KeySym> touches) {
  auto fin = Horloge::now() + 5s;
  while (Horloge::now() < fin) {
    client.taper(touches);
    for (const auto& r : m->recus(150ms))
      if (r == "Raccourci") return true;
  }
  return false;
}

TEST_F(CrochetX11, RaccourciPrisPuisChange) {
  EXPECT_EQ(m->erreurs, "Vireol : raccourci du mode clavier déjà pris\n");
  // Held by another client at start: nothing registered.
  client.taper({XK_Control_L, XK_Alt_L, XK_w});
  EXPECT_EQ(m->recus(300ms), S{});

  appliquer_touches({{"raccourci_clavier", "Ctrl+Alt+W"}});
  ASSERT_TRUE(attendre_raccourci(m, client, {XK_Control_L, XK_Alt_L, XK_w}));
  EXPECT_FALSE(client.saisir(XK_w, ControlMask | Mod1Mask));
  // A held shortcut counts once.
  client.touche(XK_Control_L, true);
  client.touche(XK_Alt_L, true);
  client.touche(XK_w, true);
  std::this_thread::sleep_for(1s);
  client.touche(XK_w, false);
  client.touche(XK_Alt_L, false);
  client.touche(XK_Control_L, false);
  EXPECT_EQ(m->recus(300ms), S{"Raccourci"});

  appliquer_touches({{"raccourci_clavier", "Ctrl+Shift+F5"}});
  ASSERT_TRUE(attendre_raccourci(m, client, {XK_Control_L, XK_Shift_L, XK_F5}));
  client.taper({XK_Control_L, XK_Alt_L, XK_w});
  EXPECT_EQ(m->recus(300ms), S{});
  EXPECT_TRUE(client.saisir(XK_w, ControlMask | Mod1Mask)) << "Ctrl+Alt+W freed";
  client.lacher(XK_w, ControlMask | Mod1Mask);
}

TEST_F(CrochetX11, ModeClavierAvaleLesTouchesDeNavigation) {
  Window w = XCreateSimpleWindow(client.d, client.racine, 0, 0, 100, 100, 0, 0, 0);
  XSelectInput(client.d, w, KeyPressMask);
  XMapWindow(client.d, w);
  XSync(client.d, False);
  std::this_thread::sleep_for(100ms);
  XSetInputFocus(client.d, w, RevertToParent, CurrentTime);
  XSync(client.d, False);
  client.taper({XK_Right});
  EXPECT_EQ(client.touches_recues(w, 200ms), std::vector<KeySym>{XK_Right});
  // Pressed until it reaches the window (or not), the key tells when the thread has followed.
  auto attendre_fenetre = [&](bool recue) {
    auto fin = Horloge::now() + 5s;
    while (Horloge::now() < fin) {
      client.taper({XK_Right});
      if (client.touches_recues(w, 100ms).empty() != recue) return true;
    }
    return false;
  };

  roue_ouverte = true;
  mode_clavier = true;
  reveiller_crochet();
  ASSERT_TRUE(attendre_fenetre(false));
  m->recus(100ms);
  client.taper({XK_Right});
  EXPECT_EQ(client.touches_recues(w, 300ms), std::vector<KeySym>{});
  EXPECT_EQ(m->recus(300ms), S{"Naviguer(Suivant)"});

  // Held for a second, the key keeps stepping.
  client.touche(XK_Right, true);
  std::this_thread::sleep_for(1200ms);
  client.touche(XK_Right, false);
  auto pas = m->recus(300ms);
  EXPECT_GT(pas.size(), 2u);
  for (const auto& p : pas) EXPECT_EQ(p, "Naviguer(Suivant)");
  EXPECT_EQ(client.touches_recues(w, 100ms), std::vector<KeySym>{});

  roue_ouverte = false;
  mode_clavier = false;
  reveiller_crochet();
  ASSERT_TRUE(attendre_fenetre(true));
  client.taper({XK_Right});
  EXPECT_EQ(client.touches_recues(w, 300ms), std::vector<KeySym>{XK_Right});
  EXPECT_EQ(m->recus(100ms), S{});
  XDestroyWindow(client.d, w);
  XSync(client.d, False);
}

// Run without VIREOL_ACCEPTER_INJECTE: injected keys decide nothing; the shortcut still works.
TEST_F(CrochetX11, SansInjection) {
  client.bouton(true);
  std::this_thread::sleep_for(100ms);
  client.taper({XK_Alt_L});
  EXPECT_EQ(m->recus(300ms), S{});
  client.bouton(false);
  appliquer_touches({{"raccourci_clavier", "Ctrl+Alt+W"}});
  EXPECT_TRUE(attendre_raccourci(m, client, {XK_Control_L, XK_Alt_L, XK_w}));
}

}  // namespace
}  // namespace vireol
