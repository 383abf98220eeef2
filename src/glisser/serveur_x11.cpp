#include "glisser/serveur_x11.hpp"

#include <X11/Xlib.h>

#include <mutex>

namespace vireol {

namespace {

// Process-wide like the libX11 lock it keeps the openings from queueing on.
std::mutex verrou_connexions;

}  // namespace

_XDisplay* ouvrir_affichage_x11() {
  const std::lock_guard garde(verrou_connexions);
  return XOpenDisplay(nullptr);
}

void fermer_affichage_x11(_XDisplay* affichage) {
  if (!affichage) return;
  const std::lock_guard garde(verrou_connexions);
  XCloseDisplay(affichage);
}

}  // namespace vireol
