#include "glisser/pointeur_x11.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "glisser/journal.hpp"
#include "glisser/pastille.hpp"

namespace vireol {

namespace {

// One connection for the pointer queries, opened at the first one; the queries come from the
// wheel thread, the lock keeps any other caller safe.
std::mutex verrou_connexion;

Display* connexion() {
  static Display* d = XOpenDisplay(nullptr);
  return d;
}

std::string classe_sous(Display* d) {
  Window w = DefaultRootWindow(d);
  for (int i = 0; i < 32; ++i) {
    Window racine = 0, enfant = 0;
    int rx = 0, ry = 0, x = 0, y = 0;
    unsigned int masque = 0;
    if (!XQueryPointer(d, w, &racine, &enfant, &rx, &ry, &x, &y, &masque) || !enfant) break;
    XClassHint classe{};
    if (XGetClassHint(d, enfant, &classe)) {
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

void noter_sous_curseur_x11() {
  demarrer_detache([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    journal("sous le curseur 200 ms après : " + classe_sous_curseur_x11());
  });
}

}  // namespace vireol
