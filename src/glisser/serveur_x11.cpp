#include "glisser/serveur_x11.hpp"

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>

namespace vireol {

namespace {

// Process-wide like the libX11 lock it keeps us from waiting on while the server is held.
std::mutex verrou_serveur;
std::atomic<OuvertureX11> ouverture_x11{nullptr};

}  // namespace

_XDisplay* ouvrir_affichage_x11() {
  const std::lock_guard garde(verrou_serveur);
  OuvertureX11 ouverture = ouverture_x11.load();
  return ouverture ? ouverture() : XOpenDisplay(nullptr);
}

OuvertureX11 remplacer_ouverture_x11(OuvertureX11 ouverture) {
  return ouverture_x11.exchange(ouverture);
}

void fermer_affichage_x11(_XDisplay* affichage) {
  if (!affichage) return;
  const std::lock_guard garde(verrou_serveur);
  XCloseDisplay(affichage);
}

TenueServeurX11::TenueServeurX11(_XDisplay* affichage) : affichage_(affichage) {
  verrou_serveur.lock();
  XGrabServer(affichage_);
  // Held from here on, not from the next flush.
  XSync(affichage_, False);
}

TenueServeurX11::~TenueServeurX11() {
  XUngrabServer(affichage_);
  // The release reaches the server before any other thread's opening is let through.
  XFlush(affichage_);
  verrou_serveur.unlock();
}

}  // namespace vireol
