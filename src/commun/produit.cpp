#include "commun/produit.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "commun/lecture_ecriture.hpp"
#include "commun/refus.hpp"

namespace vireol {

namespace fs = std::filesystem;

bool est_produit(const struct stat& etat) {
  return S_ISREG(etat.st_mode) && etat.st_nlink == 1 && etat.st_uid == ::geteuid();
}

ResultatV<Descripteur> ouvrir_produit(const fs::path& chemin) {
  struct stat avant;
  if (::lstat(chemin.c_str(), &avant) != 0) return echec(Erreur::io_errno(errno));
  // Checked before it is opened: opening a device or a pipe may already do something.
  if (!est_produit(avant)) return echec(refus_produit());
  auto fd = ouvrir_fichier(chemin, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!fd) return echec(fd.erreur() == ELOOP ? refus_produit() : Erreur::io_errno(fd.erreur()));
  struct stat etat;
  if (::fstat(fd.valeur().get(), &etat) != 0) return echec(Erreur::io_errno(errno));
  // Replaced between the two looks: what was opened is not what was checked.
  if (!est_produit(etat) || etat.st_dev != avant.st_dev || etat.st_ino != avant.st_ino)
    return echec(refus_produit());
  return std::move(fd).valeur();
}

ResultatVide verifier_produit(const fs::path& chemin) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(chemin, ec))) {
    ESSAYER(ouvrir_produit(chemin));
    return {};
  }
  // A folder's links are not followed: each is met as an entry, and refused.
  for (fs::recursive_directory_iterator it(chemin, ec), fin; !ec && it != fin; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) continue;
    ESSAYER(ouvrir_produit(it->path()));
  }
  if (ec) return echec(Erreur::io(ec));
  return {};
}

ResultatV<std::string> lire_produit(const fs::path& chemin, size_t limite) {
  const auto fd = ESSAYER(ouvrir_produit(chemin));
  std::string octets;
  ESSAYER_VIDE(en_erreur(lire_dans(fd.get(), octets, limite)));
  return octets;
}

ResultatVide copier_produit(int fd, const fs::path& cible) {
  auto copie = ESSAYER(en_erreur(
      ouvrir_fichier(cible, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600)));
  int erreur = ::lseek(fd, 0, SEEK_SET) < 0 ? errno : 0;
  char tampon[65536];
  while (erreur == 0) {
    const auto lu = lire_bloc(fd, tampon, sizeof tampon);
    if (!lu) erreur = lu.erreur();
    if (!lu || lu.valeur() == 0) break;
    if (const auto ecrit = ecrire_complet(copie.get(), tampon, lu.valeur()); !ecrit)
      erreur = ecrit.erreur();
  }
  if (const int fermeture = copie.fermer(); erreur == 0) erreur = fermeture;
  if (erreur == 0) return {};
  ::unlink(cible.c_str());
  return echec(Erreur::io_errno(erreur));
}

}  // namespace vireol
