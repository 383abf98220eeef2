#include "commun/veille_affichage.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/socket.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

namespace vireol::tests {

namespace {

// The time the thread of `chemin` (a schedstat file) has waited for a processor, in ns.
std::optional<long long> attente_processeur(const std::string& chemin) {
  std::ifstream f(chemin);
  long long execution = 0, attente = 0;
  if (!(f >> execution >> attente)) return std::nullopt;
  return attente;
}

// The schedstat file of the server's main thread, which answers the requests: its process is the
// peer of the connection's local socket. Empty for a connection over the network.
std::string statistiques_serveur(Display* d) {
  ucred pair{};
  socklen_t taille = sizeof pair;
  if (getsockopt(ConnectionNumber(d), SOL_SOCKET, SO_PEERCRED, &pair, &taille) != 0 || pair.pid <= 0)
    return {};
  return "/proc/" + std::to_string(pair.pid) + "/schedstat";
}

}  // namespace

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
    const std::string serveur = statistiques_serveur(d);
    const std::string moi = "/proc/thread-self/schedstat";
    auto attentes = [&]() -> std::optional<long long> {
      auto s = serveur.empty() ? std::nullopt : attente_processeur(serveur);
      auto m = attente_processeur(moi);
      if (!s || !m) return std::nullopt;
      return *s + *m;
    };
    while (!fin_) {
      const auto avant = attentes();
      const auto debut = std::chrono::steady_clock::now();
      if (XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, 4, 4, AllPlanes, ZPixmap))
        XDestroyImage(image);
      const auto duree = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - debut);
      const auto apres = attentes();
      long long hors_attente = duree.count();
      if (avant && apres) hors_attente = std::max(0LL, hors_attente - (*apres - *avant) / 1'000'000);
      if (duree.count() > pire_ms_) pire_ms_ = duree.count();
      if (hors_attente > pire_hors_attente_ms_) pire_hors_attente_ms_ = hors_attente;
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
