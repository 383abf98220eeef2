#include "glisser/serveur_x11.hpp"

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>

namespace vireol {

namespace {

// Process-wide like the libX11 lock it keeps the openings from queueing on.
std::mutex verrou_connexions;
std::atomic<OuvertureX11> ouverture_x11{nullptr};

}  // namespace

_XDisplay* ouvrir_affichage_x11() {
  const std::lock_guard garde(verrou_connexions);
  OuvertureX11 ouverture = ouverture_x11.load();
  return ouverture ? ouverture() : XOpenDisplay(nullptr);
}

OuvertureX11 remplacer_ouverture_x11(OuvertureX11 ouverture) {
  return ouverture_x11.exchange(ouverture);
}

void fermer_affichage_x11(_XDisplay* affichage) {
  if (!affichage) return;
  const std::lock_guard garde(verrou_connexions);
  XCloseDisplay(affichage);
}

}  // namespace vireol
