/*
 * Creates the folder if needed, then opens it without following a link and checks owner and mode
 * on that descriptor, so both checks concern the same folder even if its name changes hands
 * meanwhile.
 */
#include "commun/dossier_prive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "commun/lecture_ecriture.hpp"

namespace vireol {

namespace fs = std::filesystem;

ResultatV<fs::path> preparer_dossier_prive(const fs::path& dossier) {
  if (::mkdir(dossier.c_str(), 0700) != 0 && errno != EEXIST) return echec(Erreur::io_errno(errno));
  const std::string refus = "dossier privé " + dossier.string() + " refusé : ";
  auto ouvert = ouvrir_fichier(dossier, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!ouvert) {
    const int e = ouvert.erreur();
    // Opening a link with these flags can fail with ENOTDIR too, so the link is looked for first.
    struct stat lien {};
    if (::lstat(dossier.c_str(), &lien) == 0 && S_ISLNK(lien.st_mode))
      return echec(Erreur::io(refus + "c'est un lien symbolique"));
    if (e == ENOTDIR) return echec(Erreur::io(refus + "ce n'est pas un dossier"));
    return echec(Erreur::io_errno(e));
  }
  const int fd = ouvert.valeur().get();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid())
    return echec(Erreur::io(refus + "il appartient à un autre utilisateur (uid " +
                            std::to_string(st.st_uid) + ")"));
  // An existing folder at 0755 or 01700 is brought back to 0700.
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) return echec(Erreur::io_errno(errno));
  return dossier;
}

}  // namespace vireol
