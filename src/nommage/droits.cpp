#include "nommage/droits.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>

namespace vireol {

namespace fs = std::filesystem;

namespace {

constexpr mode_t inconnu = static_cast<mode_t>(-1);
// The user's file-creation mask as it was before rendre_creations_privees: the mask is the
// process's, so is what it was.
std::atomic<mode_t> masque_garde{inconnu};

// A folder's x goes with its r: a folder its source lets others read, they may open.
mode_t avec_traversee(mode_t permis) { return permis | ((permis & 044) >> 2); }

mode_t mode_voulu(mode_t actuel, bool racine, mode_t sources, ModesEntrees entrees) {
  const mode_t permis = avec_traversee(sources) & ~masque_utilisateur();
  if (racine) {
    const mode_t base = S_ISDIR(actuel) ? 0777 : 0666;
    return base & ~masque_utilisateur() & (0700 | permis);
  }
  const mode_t proprietaire = actuel & 0700;
  const mode_t autres = entrees == ModesEntrees::Propres
                            ? actuel & 077
                            : (proprietaire >> 3) | (proprietaire >> 6);
  return (actuel & S_ISVTX) | proprietaire | (autres & permis);
}

int changer_mode(const fs::path& chemin, bool racine, mode_t permis, ModesEntrees entrees) {
  struct stat etat;
  if (::lstat(chemin.c_str(), &etat) != 0) return errno;
  if (S_ISLNK(etat.st_mode)) return 0;
  const mode_t voulu = mode_voulu(etat.st_mode, racine, permis, entrees);
  if ((etat.st_mode & 07777) == voulu) return 0;
  return ::chmod(chemin.c_str(), voulu) == 0 ? 0 : errno;
}

}  // namespace

void rendre_creations_privees() {
  const mode_t ancien = ::umask(077);
  mode_t attendu = inconnu;
  masque_garde.compare_exchange_strong(attendu, ancien);
}

mode_t masque_utilisateur() {
  const mode_t garde = masque_garde.load();
  if (garde != inconnu) return garde;
  // Read by setting it back at once: only before rendre_creations_privees, in tests.
  const mode_t actuel = ::umask(022);
  ::umask(actuel);
  return actuel;
}

mode_t permis_des_sources(const std::vector<fs::path>& sources) {
  mode_t permis = 077;
  for (const auto& source : sources) {
    struct stat etat;
    if (::stat(source.c_str(), &etat) == 0) permis &= etat.st_mode & 077;
  }
  return permis;
}

ResultatVide donner_modes_entrees(const fs::path& dossier, mode_t permis, ModesEntrees entrees) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(dossier, ec))) return {};
  fs::recursive_directory_iterator it(dossier, ec);
  for (const fs::recursive_directory_iterator fin; !ec && it != fin; it.increment(ec)) {
    if (const int e = changer_mode(it->path(), false, permis, entrees))
      return echec(Erreur::io_errno(e));
  }
  if (ec) return echec(Erreur::io(ec));
  return {};
}

ResultatVide donner_modes_finaux(const fs::path& sortie, mode_t permis, ModesEntrees entrees) {
  // The entries first, while nobody else can reach them yet; the folder itself last.
  ESSAYER_VIDE(donner_modes_entrees(sortie, permis, entrees));
  if (const int e = changer_mode(sortie, true, permis, entrees)) return echec(Erreur::io_errno(e));
  return {};
}

}  // namespace vireol
