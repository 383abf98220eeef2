#include "commun/produit.hpp"

#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "commun/lecture_ecriture.hpp"
#include "commun/reglages_tests.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// The product named `nom` in the folder open as `parent`: checked before it is opened (opening a
// device or a pipe may already do something), then again once open (replaced between the two
// looks, what was opened is not what was checked).
ResultatV<Descripteur> ouvrir_dans(int parent, const char* nom, int acces) {
  struct stat avant;
  if (::fstatat(parent, nom, &avant, AT_SYMLINK_NOFOLLOW) != 0)
    return echec(Erreur::io_errno(errno));
  if (!est_produit(avant)) return echec(refus_produit());
  Descripteur fd(::openat(parent, nom, acces | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.ouvert()) return echec(errno == ELOOP ? refus_produit() : Erreur::io_errno(errno));
  struct stat etat;
  if (::fstat(fd.get(), &etat) != 0) return echec(Erreur::io_errno(errno));
  if (!est_produit(etat) || etat.st_dev != avant.st_dev || etat.st_ino != avant.st_ino)
    return echec(refus_produit());
  return fd;
}

// What a path met on the way to a product says of it: a link, something that is no folder where
// one is expected, or a way out of the folder it starts from.
Erreur erreur_du_chemin(int numero) {
  if (numero == ELOOP || numero == ENOTDIR || numero == EXDEV) return refus_produit();
  return Erreur::io_errno(numero);
}

// `relatif` opened from the folder `base` with `drapeaux`, no link followed on the way nor as its
// last step, never leaving `base`: openat2 resolves it so; where the kernel has no openat2 (or in
// tests, VIREOL_SANS_OPENAT2=1), each step is opened in turn without following a link.
ResultatSysteme<Descripteur> ouvrir_sous(int base, const fs::path& relatif, int drapeaux) {
  if (relatif.is_absolute()) return echec(EXDEV);
  if (relatif.empty()) {
    Descripteur meme(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    if (!meme.ouvert()) return echec(errno);
    return meme;
  }
  const char* sans = reglage_de_test("VIREOL_SANS_OPENAT2");
  if (sans == nullptr || std::strcmp(sans, "1") != 0) {
    open_how comment{};
    comment.flags = static_cast<uint64_t>(drapeaux | O_NOFOLLOW | O_CLOEXEC);
    comment.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, base, relatif.c_str(), &comment, sizeof comment);
    if (fd >= 0) return Descripteur(static_cast<int>(fd));
    if (errno != ENOSYS && errno != EPERM) return echec(errno);
  }
  Descripteur courant(::fcntl(base, F_DUPFD_CLOEXEC, 0));
  if (!courant.ouvert()) return echec(errno);
  for (auto partie = relatif.begin(); partie != relatif.end(); ++partie) {
    if (partie->empty() || *partie == ".") continue;
    if (*partie == "..") return echec(EXDEV);
    const bool dernier = std::next(partie) == relatif.end();
    const int ici = dernier ? drapeaux : O_PATH | O_DIRECTORY;
    Descripteur suivant(::openat(courant.get(), partie->c_str(), ici | O_NOFOLLOW | O_CLOEXEC));
    if (!suivant.ouvert()) return echec(errno);
    courant = std::move(suivant);
  }
  return courant;
}

// The folder holding `relatif` inside `dossier`, reached as ouvrir_sous reaches it. A path that
// steps back up ("..") is refused, even when it would come down again.
ResultatV<Descripteur> parent_sous(const fs::path& dossier, const fs::path& relatif) {
  for (const auto& partie : relatif)
    if (partie == "..") return echec(refus_produit());
  auto base = ouvrir_fichier(dossier, O_PATH | O_DIRECTORY | O_NOFOLLOW);
  if (!base) return echec(erreur_du_chemin(base.erreur()));
  auto parent = ouvrir_sous(base.valeur().get(), relatif.parent_path(), O_PATH | O_DIRECTORY);
  if (!parent) return echec(erreur_du_chemin(parent.erreur()));
  return std::move(parent).valeur();
}

}  // namespace

bool est_produit(const struct stat& etat) {
  return S_ISREG(etat.st_mode) && etat.st_nlink == 1 && etat.st_uid == ::geteuid();
}

ResultatV<Descripteur> ouvrir_produit(const fs::path& chemin, int acces) {
  if (!chemin.has_filename()) return echec(refus_produit());
  const fs::path dossier = chemin.has_parent_path() ? chemin.parent_path() : fs::path(".");
  auto parent = ESSAYER(en_erreur(ouvrir_fichier(dossier, O_PATH | O_DIRECTORY)));
  return ouvrir_dans(parent.get(), chemin.filename().c_str(), acces);
}

ResultatV<Descripteur> ouvrir_produit_sous(const fs::path& dossier, const fs::path& relatif,
                                           int acces) {
  if (!relatif.has_filename()) return echec(refus_produit());
  const auto parent = ESSAYER(parent_sous(dossier, relatif));
  return ouvrir_dans(parent.get(), relatif.filename().c_str(), acces);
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

ResultatVide verifier_produit_sous(const fs::path& dossier, const fs::path& relatif) {
  if (!relatif.has_filename()) return echec(refus_produit());
  const auto parent = ESSAYER(parent_sous(dossier, relatif));
  struct stat etat;
  if (::fstatat(parent.get(), relatif.filename().c_str(), &etat, AT_SYMLINK_NOFOLLOW) != 0)
    return echec(Erreur::io_errno(errno));
  // A folder reached without a link on the way: what it holds is checked by its path, which
  // leads there alone.
  if (S_ISDIR(etat.st_mode)) return verifier_produit(dossier / relatif);
  ESSAYER(ouvrir_dans(parent.get(), relatif.filename().c_str(), O_RDONLY));
  return {};
}

ResultatVide creer_dossier_de_produits(const fs::path& dossier) {
  if (::mkdir(dossier.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return echec(Erreur::io_errno(errno));
  struct stat etat;
  if (::lstat(dossier.c_str(), &etat) != 0) return echec(Erreur::io_errno(errno));
  if (!S_ISDIR(etat.st_mode) || etat.st_uid != ::geteuid()) return echec(refus_produit());
  return {};
}

ResultatVide verifier_intermediaire(const fs::path& chemin, Refus cause, const fs::path& source) {
  auto verifie = verifier_produit(chemin);
  if (verifie.ok()) return {};
  if (verifie.erreur() == refus_produit() || verifie.erreur() == Erreur::io_errno(ENOENT))
    return echec(source.empty() ? refus_sans_nom(cause) : refuser(cause, source));
  return verifie;
}

ResultatV<std::string> lire_produit(const fs::path& chemin, size_t limite) {
  const auto fd = ESSAYER(ouvrir_produit(chemin));
  std::string octets;
  ESSAYER_VIDE(en_erreur(lire_dans(fd.get(), octets, limite)));
  return octets;
}

ResultatV<std::string> lire_produit_borne(const fs::path& chemin, uint64_t taille_max) {
  const auto fd = ESSAYER(ouvrir_produit(chemin));
  struct stat etat;
  if (::fstat(fd.get(), &etat) != 0) return echec(Erreur::io_errno(errno));
  if (static_cast<uint64_t>(etat.st_size) > taille_max) return echec(refus_resultat_trop_grand());
  // One byte more than allowed tells a file that grew since.
  std::string octets;
  ESSAYER_VIDE(en_erreur(lire_dans(fd.get(), octets, static_cast<size_t>(taille_max) + 1)));
  if (octets.size() > taille_max) return echec(refus_resultat_trop_grand());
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
