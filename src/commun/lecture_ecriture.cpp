/*
 * Opens, reads, writes and replaces files, giving system failures back as errno values. The
 * descriptor functions hand a read or write call to the loops in boucles, and the path functions
 * open a Descripteur and go through them. The readers differ in what they accept, from whatever
 * opens to a regular file within a size. The writers differ in what becomes of the content already
 * there: overwritten in place, refused, or replaced by a rename.
 */
#include "commun/lecture_ecriture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vireol {

namespace {

// The callable holds the bare number and does not own it: the descriptor must stay open while the
// loop runs.
auto lecture(int fd) {
  return [fd](void* tampon, size_t taille) { return ::read(fd, tampon, taille); };
}

auto ecriture(int fd) {
  return [fd](const void* octets, size_t taille) { return ::write(fd, octets, taille); };
}

// The content into the open temporary file, then synced, closed and renamed over `cible`.
ResultatSysteme<void> installer(Descripteur fd, const std::string& temporaire,
                                const std::filesystem::path& cible, std::string_view contenu,
                                mode_t mode) {
  // The order matters: the bytes reach the disk before the rename gives them the target's name, so
  // an interruption leaves the old content or the new, not a half-written file. An error up to the
  // close leaves the target untouched.
  if (auto r = ecrire_complet(fd.get(), contenu); !r) return r;
  // The temporary file was created for its owner alone, and fchmod sets the exact mode, which the
  // umask does not reduce.
  if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) return echec(errno);
  if (int code = fd.fermer()) return echec(code);
  if (::rename(temporaire.c_str(), cible.c_str()) != 0) return echec(errno);
  return {};
}

}  // namespace

ResultatSysteme<Descripteur> ouvrir_fichier(const std::filesystem::path& chemin, int drapeaux,
                                            mode_t mode) {
  // O_CLOEXEC is added to the caller's flags, so a program started later does not inherit the
  // descriptor. The mode counts only when the flags create a file.
  Descripteur fd(::open(chemin.c_str(), drapeaux | O_CLOEXEC, mode));
  if (!fd.ouvert()) return echec(errno);
  return fd;
}

ResultatSysteme<size_t> lire_bloc(int fd, void* tampon, size_t taille) {
  return boucles::lire_bloc(lecture(fd), tampon, taille);
}

ResultatSysteme<size_t> lire_complet(int fd, void* tampon, size_t taille) {
  return boucles::lire_complet(lecture(fd), tampon, taille);
}

ResultatSysteme<void> lire_dans(int fd, std::string& octets, size_t limite) {
  return boucles::lire_dans(lecture(fd), octets, limite);
}

ResultatSysteme<void> lire_dans(int fd, std::vector<uint8_t>& octets, size_t limite) {
  return boucles::lire_dans(lecture(fd), octets, limite);
}

ResultatSysteme<std::string> lire_fichier_entier(const std::filesystem::path& chemin,
                                                 size_t limite, int drapeaux) {
  auto fd = ouvrir_fichier(chemin, O_RDONLY | drapeaux);
  if (!fd) return echec(fd.erreur());
  std::string octets;
  if (auto r = lire_dans(fd.valeur().get(), octets, limite); !r) return echec(r.erreur());
  return octets;
}

ResultatSysteme<std::string> lire_fichier_ordinaire(const std::filesystem::path& chemin,
                                                    size_t limite, int drapeaux) {
  // Without O_NONBLOCK, opening a named pipe that has no writer would wait here, before the type
  // check could refuse it.
  auto fd = ouvrir_fichier(chemin, O_RDONLY | O_NONBLOCK | drapeaux);
  if (!fd) return echec(fd.erreur());
  struct stat etat;
  if (::fstat(fd.valeur().get(), &etat) != 0) return echec(errno);
  // The check is made on the open descriptor, so it concerns the very file that is read next.
  if (!S_ISREG(etat.st_mode)) return echec(EINVAL);
  std::string octets;
  if (auto r = lire_dans(fd.valeur().get(), octets, limite); !r) return echec(r.erreur());
  return octets;
}

ResultatSysteme<std::string> lire_fin_fichier_ordinaire(const std::filesystem::path& chemin,
                                                        size_t limite) {
  auto fd = ouvrir_fichier(chemin, O_RDONLY | O_NONBLOCK);
  if (!fd) return echec(fd.erreur());
  struct stat etat;
  if (::fstat(fd.valeur().get(), &etat) != 0) return echec(errno);
  if (!S_ISREG(etat.st_mode)) return echec(EINVAL);
  const auto taille = static_cast<uintmax_t>(etat.st_size);
  // A file of 250 bytes with a limit of 100 is read from offset 150, and one within the limit from
  // its start. The test also keeps the unsigned subtraction from wrapping.
  if (taille > limite &&
      ::lseek(fd.valeur().get(), static_cast<off_t>(taille - limite), SEEK_SET) < 0)
    return echec(errno);
  std::string octets;
  if (auto r = lire_dans(fd.valeur().get(), octets, limite); !r) return echec(r.erreur());
  return octets;
}

ResultatSysteme<std::string> lire_fichier_borne(const std::filesystem::path& chemin,
                                                size_t taille_max) {
  // A link as the last part of the path is refused, and a terminal opened by mistake does not
  // become the controlling one.
  auto fd = ouvrir_fichier(chemin, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
  if (!fd) return echec(fd.erreur());
  struct stat etat;
  if (::fstat(fd.valeur().get(), &etat) != 0) return echec(errno);
  if (!S_ISREG(etat.st_mode)) return echec(EINVAL);
  // A file already too large is refused before anything is read.
  if (static_cast<uintmax_t>(etat.st_size) > taille_max) return echec(EFBIG);
  // At SIZE_MAX no byte is added, since the sum would wrap to 0.
  std::string octets;
  // One byte past the limit tells a file that grew since.
  const size_t lecture = taille_max == SIZE_MAX ? SIZE_MAX : taille_max + 1;
  if (auto r = lire_dans(fd.valeur().get(), octets, lecture); !r) return echec(r.erreur());
  if (octets.size() > taille_max) return echec(EFBIG);
  return octets;
}

ResultatSysteme<void> ecrire_complet(int fd, const void* octets, size_t taille) {
  return boucles::ecrire_complet(ecriture(fd), octets, taille);
}

// The old content goes as soon as the file opens, so a failed write leaves a partial file.
// remplacer_fichier is the one that keeps the old content until the new is complete.
ResultatSysteme<void> ecrire_fichier_entier(const std::filesystem::path& chemin,
                                            std::string_view contenu) {
  auto fd = ouvrir_fichier(chemin, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!fd) return echec(fd.erreur());
  if (auto r = ecrire_complet(fd.valeur().get(), contenu); !r) return r;
  if (int code = fd.valeur().fermer()) return echec(code);
  return {};
}

ResultatSysteme<void> ecrire_fichier_neuf(const std::filesystem::path& chemin,
                                          std::string_view contenu) {
  // O_EXCL makes an existing name fail, and the return below comes before the unlink, so a file
  // that was already there is not removed.
  auto fd = ouvrir_fichier(chemin, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!fd) return echec(fd.erreur());
  auto r = ecrire_complet(fd.valeur().get(), contenu);
  // The file is closed even after a failed write, and the first error is the one kept. A failed
  // close counts as a failed write, and the file is removed.
  if (int code = fd.valeur().fermer(); r && code != 0) r = echec(code);
  if (!r) ::unlink(chemin.c_str());
  return r;
}

// A temporary path given by the caller must be on the target's file system, as rename does not
// cross from one to another.
ResultatSysteme<void> remplacer_fichier(const std::filesystem::path& cible,
                                        std::string_view contenu, mode_t mode,
                                        const std::optional<std::filesystem::path>& temporaire) {
  std::string nom;
  Descripteur fd;
  if (temporaire) {
    nom = temporaire->string();
    ::unlink(nom.c_str());  // a leftover of an interrupted replacement
    fd = Descripteur(::open(nom.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0600));
  } else {
    // The name sits beside the target, hence on the same file system in the ordinary case.
    // mkostemp replaces the six X in place, so nom then holds the real name for the rename or the
    // unlink.
    nom = cible.string() + "-XXXXXX";
    fd = Descripteur(::mkostemp(nom.data(), O_CLOEXEC));
  }
  if (!fd.ouvert()) return echec(errno);
  if (auto r = installer(std::move(fd), nom, cible, contenu, mode); !r) {
    ::unlink(nom.c_str());
    return r;
  }
  // The rename is done; a folder that cannot be synced does not undo it.
  if (auto dossier = ouvrir_fichier(cible.parent_path(), O_RDONLY | O_DIRECTORY))
    ::fsync(dossier.valeur().get());
  return {};
}

}  // namespace vireol
