#include "nommage/dossier_processus.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <utility>

#include "nommage/reservations.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

struct Dossier {
  std::mutex m;
  std::optional<fs::path> chemin;
};

// The process's own folder: one per process, whichever job or window asks for it.
Dossier& dossier() {
  static Dossier* d = new Dossier;  // used until the process ends
  return *d;
}

// A label kept as a folder name only when it is a plain name.
std::string nom_sous_dossier(std::string_view label) {
  if (label.empty() || label.size() > 64) return "commun";
  for (char c : label)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_'))
      return "commun";
  return std::string(label);
}

ResultatV<fs::path> dossier_processus(Dossier& d) {
  if (d.chemin) return *d.chemin;
  std::error_code ec;
  const fs::path temporaire = fs::temp_directory_path(ec);
  if (ec) return echec(Erreur::io(ec));
  // Created only under a name nobody holds yet: a clash takes the next number.
  for (int n = 0; n < 10000; ++n) {
    fs::path chemin = temporaire / ("vireol-" + std::to_string(::getpid()) + '-' + std::to_string(n));
    // It lasts as long as the process; after a crash the next start removes it whole, as a
    // work folder.
    const uint64_t reservation = annoncer_reservation(GenreReservation::DossierTravail, chemin);
    if (::mkdir(chemin.c_str(), 0700) == 0) {
      identifier_reservation(reservation);
      d.chemin = chemin;
      return chemin;
    }
    const int erreur = errno;
    retirer_reservation(reservation);
    if (erreur != EEXIST) return echec(Erreur::io_errno(erreur));
  }
  return echec(Erreur::io_errno(EEXIST));
}

}  // namespace

ResultatV<fs::path> dossier_fenetre(std::string_view label) {
  auto& d = dossier();
  std::lock_guard verrou(d.m);
  const fs::path racine = ESSAYER(dossier_processus(d));
  fs::path sous = racine / nom_sous_dossier(label);
  if (::mkdir(sous.c_str(), 0700) != 0 && errno != EEXIST) return echec(Erreur::io_errno(errno));
  return sous;
}

void liberer_fenetre(std::string_view label) {
  auto& d = dossier();
  std::lock_guard verrou(d.m);
  if (!d.chemin) return;
  std::error_code ignore;
  fs::remove_all(*d.chemin / nom_sous_dossier(label), ignore);
}

void liberer_dossier_processus() {
  auto& d = dossier();
  std::lock_guard verrou(d.m);
  if (!d.chemin) return;
  std::error_code ignore;
  fs::remove_all(*d.chemin, ignore);
  retirer_reservation(*d.chemin);
  d.chemin.reset();
}

}  // namespace vireol
