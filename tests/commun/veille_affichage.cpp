#include "commun/veille_affichage.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vireol::tests {

struct VeilleAffichage::Connexion {
  Display* affichage = XOpenDisplay(nullptr);
  ~Connexion() {
    if (affichage) XCloseDisplay(affichage);
  }
};

VeilleAffichage::VeilleAffichage() : connexion_(std::make_unique<Connexion>()) {
  if (!connexion_->affichage) return;
  fil_ = std::thread([this] {
    Display* d = connexion_->affichage;
    while (!fin_) {
      const auto debut = std::chrono::steady_clock::now();
      if (XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, 4, 4, AllPlanes, ZPixmap))
        XDestroyImage(image);
      const auto duree = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - debut);
      if (duree.count() > pire_ms_) pire_ms_ = duree.count();
      ++lectures_;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
}

VeilleAffichage::~VeilleAffichage() { arreter(); }

std::chrono::milliseconds VeilleAffichage::arreter() {
  fin_ = true;
  if (fil_.joinable()) fil_.join();
  return pire();
}

}  // namespace vireol::tests
