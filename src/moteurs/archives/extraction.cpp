// Extracting archives: zip, tar and gzip in process, rar and undecodable zip entries
// through 7-Zip; the extractArchive tool and archive conversion.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <variant>

#include "binaires/annulation.hpp"
#include "binaires/executer.hpp"
#include "binaires/ignores.hpp"
#include "catalogue/catalogue.hpp"
#include "commun/journal.hpp"
#include "commun/lecture_ecriture.hpp"
#include "commun/refus.hpp"
#include "moteurs/archives/archives.hpp"
#include "moteurs/archives/interne.hpp"
#include "nommage/chemins.hpp"
#include "nommage/liens_travail.hpp"
#include "nommage/noms.hpp"
#include "nommage/reservations.hpp"
#include "nommage/sortie.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;

using archives::taille_tampon;

const LimitesExtraction& limites_systeme() {
  static const LimitesExtraction limites{
      1000, uint64_t{16} << 20, [](const fs::path& dossier) -> std::optional<uint64_t> {
        struct statvfs etat;
        if (::statvfs(dossier.c_str(), &etat) != 0) return std::nullopt;
        return static_cast<uint64_t>(etat.f_bavail) * etat.f_frsize;
      }};
  return limites;
}

BudgetExtraction::BudgetExtraction(NumeroTache tache, uint64_t taille_archive,
                                   std::optional<uint64_t> libre, uint64_t rapport,
                                   uint64_t minimum)
    : tache_(tache),
      plafond_rapport_(
          std::max(minimum, taille_archive > UINT64_MAX / std::max<uint64_t>(rapport, 1)
                                ? UINT64_MAX
                                : taille_archive * rapport)),
      rapport_(rapport),
      libre_(libre) {}

ResultatVide BudgetExtraction::verifier(uint64_t total, const char* issue) const {
  if (libre_ && total > *libre_)
    return echec(Erreur::io(std::string(issue) + " : l'archive se décompresse en plus de " +
                            std::to_string(*libre_) + " octets, la place libre du disque"));
  if (total > plafond_rapport_)
    return echec(Erreur::io(std::string(issue) + " : l'archive se décompresse en plus de " +
                            std::to_string(rapport_) + " fois sa taille"));
  return {};
}

ResultatVide BudgetExtraction::annonce(uint64_t total) const {
  return verifier(total, "extraction refusée");
}

ResultatVide BudgetExtraction::ecrire(uint64_t octets) {
  if (tache_annulee(tache_)) return echec(Erreur::io(std::string(texte_tache_annulee)));
  ecrits_ = octets > UINT64_MAX - ecrits_ ? UINT64_MAX : ecrits_ + octets;
  return verifier(ecrits_, "extraction arrêtée");
}

namespace {

using Archive = std::unique_ptr<struct archive, int (*)(struct archive*)>;

// ---------------------------------------------------------------------------
// Entries on disk
// ---------------------------------------------------------------------------

// The permission bits an entry is extracted with: its own (no set-id or sticky bit), a folder
// always open to its owner; without a recorded mode (an archive made on another system), a
// file's or a folder's default, which the output's final modes narrow to the user's umask and
// the archive's own mode.
mode_t mode_entree(std::optional<uint32_t> mode, bool dossier) {
  // No permission bit at all is how some writers say they recorded none.
  if (!mode || (*mode & 0777) == 0) return dossier ? 0777 : 0666;
  const mode_t bits = static_cast<mode_t>(*mode) & 0777;
  return dossier ? bits | 0700 : bits;
}

ResultatVide donner_mode_fichier(int fd, mode_t mode) {
  if (::fchmod(fd, mode) != 0) return echec(Erreur::io_errno(errno));
  return {};
}

ResultatVide donner_mode_dossier(const fs::path& dossier, mode_t mode) {
  Descripteur fd(::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ouvert()) return echec(Erreur::io_errno(errno));
  return donner_mode_fichier(fd.get(), mode);
}

// The folders above an entry that are missing: made as an archive without folder entries
// means them, with a folder's default mode (the process's umask would keep them to their owner).
ResultatVide creer_parents(const fs::path& cible) {
  fs::path chemin;
  const fs::path parent = cible.parent_path();
  for (const auto& partie : parent) {
    chemin /= partie;
    if (::mkdir(chemin.c_str(), 0700) == 0) {
      ESSAYER_VIDE(donner_mode_dossier(chemin, 0777));
      noter_creation(chemin);
    } else if (errno != EEXIST) {
      return echec(Erreur::io_errno(errno));
    }
  }
  return {};
}

// Writes a whole buffer to a file, counted against the budget first.
ResultatVide ecrire_tout(int fd, const char* octets, size_t n, BudgetExtraction& budget) {
  ESSAYER_VIDE(budget.ecrire(n));
  return en_erreur(ecrire_complet(fd, octets, n));
}

// The next entry of a libarchive reader; none at the end of the archive. `texte` says what
// could not be read.
ResultatV<struct archive_entry*> entree_suivante(struct archive* a, const std::string& texte) {
  struct archive_entry* entree;
  const int r = archive_read_next_header(a, &entree);
  if (r == ARCHIVE_EOF) return nullptr;
  if (r < ARCHIVE_WARN) return echec(archives::erreur_libarchive(a, texte));
  return entree;
}

// The size an entry declares for its content; 0 when it declares none.
uint64_t taille_declaree(struct archive_entry* entree) {
  if (archive_entry_size_is_set(entree) && archive_entry_size(entree) > 0)
    return static_cast<uint64_t>(archive_entry_size(entree));
  return 0;
}

// ---------------------------------------------------------------------------
// 7-Zip
// ---------------------------------------------------------------------------

// The items of a folder that the test accepts (below it too when the iterator recurses,
// links never followed), read in full before anything is removed; then each is removed
// with all it holds.
template <typename Iterateur, typename Test>
ResultatVide retirer_elements(const fs::path& dossier, Test&& accepte) {
  std::error_code ec;
  std::vector<fs::path> elements;
  Iterateur it(dossier, ec);
  if (ec) return echec(Erreur::io(ec));
  for (const Iterateur fin; it != fin;) {
    const auto statut = it->symlink_status(ec);
    if (ec) return echec(Erreur::io(ec));
    if (accepte(statut)) elements.push_back(it->path());
    it.increment(ec);
    if (ec) return echec(Erreur::io(ec));
  }
  for (const auto& element : elements) {
    fs::remove_all(element, ec);
    if (ec) return echec(Erreur::io(ec));
  }
  return {};
}

// Removes everything a foreign extractor may have created besides files and folders, each
// counted as left out.
ResultatVide retirer_non_ordinaires(const fs::path& dossier, CompteIgnores& ignores) {
  return retirer_elements<fs::recursive_directory_iterator>(dossier, [&ignores](fs::file_status s) {
    if (fs::is_regular_file(s) || fs::is_directory(s)) return false;
    if (auto genre = genre_ignore(s.type())) noter_ignore(ignores, *genre);
    return true;
  });
}

ResultatVide vider_dossier(const fs::path& dossier) {
  return retirer_elements<fs::directory_iterator>(dossier, [](fs::file_status) { return true; });
}

// What 7-Zip's technical listing says of an archive: the content it announces (the sum of its
// "Size = " lines) and each entry's name with its Unix mode when it records one.
struct Liste7zip {
  uint64_t total = 0;
  std::vector<std::pair<std::string, std::optional<uint32_t>>> entrees;
};

// The Unix mode at the end of an "Attributes = " value ("A_ -rw-------", "D_ drwxr-xr-x").
std::optional<uint32_t> mode_attributs(std::string_view valeur) {
  const size_t espace = valeur.rfind(' ');
  const std::string_view droits =
      espace == std::string_view::npos ? valeur : valeur.substr(espace + 1);
  if (droits.size() != 10) return std::nullopt;
  uint32_t mode = 0;
  for (size_t i = 1; i < 10; ++i) {
    const char c = droits[i];
    const char attendu = "rwx"[(i - 1) % 3];
    const bool special = i % 3 == 0 && (c == 's' || c == 'S' || c == 't' || c == 'T');
    if (c != attendu && c != '-' && !special) return std::nullopt;
    if (c == attendu || c == 's' || c == 't') mode |= 1u << (9 - i);
  }
  return mode;
}

ResultatV<Liste7zip> lister_7zip(NumeroTache tache, const fs::path& archive);
ResultatVide extraire_7zip_liste(NumeroTache tache, const fs::path& archive, const fs::path& dossier,
                                 const Liste7zip& liste, CompteIgnores& ignores);

// ---------------------------------------------------------------------------
// zip
// ---------------------------------------------------------------------------

constexpr uLong drapeau_chiffre = 1;

class LecteurZip {
 public:
  explicit LecteurZip(unzFile z) : z_(z) {}
  ~LecteurZip() { unzClose(z_); }
  LecteurZip(const LecteurZip&) = delete;
  LecteurZip& operator=(const LecteurZip&) = delete;
  unzFile get() const { return z_; }

 private:
  unzFile z_;
};

// Closes the current entry when it goes out of scope.
struct EntreeOuverte {
  unzFile z;
  bool ouverte = true;
  int fermer() {
    ouverte = false;
    return unzCloseCurrentFile(z);
  }
  ~EntreeOuverte() {
    if (ouverte) unzCloseCurrentFile(z);
  }
};

// Repli: to 7-Zip; Relire: through libarchive.
enum class Suite { Continuer, Repli, Relire };

// An entry's file, created (or truncated) with its parent folders, links never followed, and
// journalled as the job's.
ResultatV<Descripteur> ouvrir_sortie(const fs::path& cible) {
  ESSAYER_VIDE(creer_parents(cible));
  Descripteur sortie(
      ::open(cible.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!sortie.ouvert()) return echec(Erreur::io_errno(errno));
  noter_creation(cible);
  return sortie;
}

// A folder entry, with the folders above it, and its own mode.
ResultatVide creer_dossier_entree(const fs::path& cible, mode_t mode) {
  ESSAYER_VIDE(creer_parents(cible / "x"));
  noter_creation(cible);
  return donner_mode_dossier(cible, mode);
}

// Zip data that the zip reader cannot read: the whole archive is read again through libarchive.
const char* const texte_relire = "données zip endommagées";

ResultatVide copier_entree(unzFile z, EntreeOuverte& ouverte, const fs::path& cible,
                           const unz_file_info64& info, const HorlogeArchive& horloge,
                           BudgetExtraction& budget) {
  Descripteur sortie = ESSAYER(ouvrir_sortie(cible));
  ESSAYER_VIDE(donner_mode_fichier(sortie.get(), mode_entree(archives::mode_unix(info), false)));
  char tampon[taille_tampon];
  for (;;) {
    const int lus = unzReadCurrentFile(z, tampon, sizeof tampon);
    if (lus < 0) return echec(Erreur::io(texte_relire));
    if (lus == 0) break;
    ESSAYER_VIDE(ecrire_tout(sortie.get(), tampon, static_cast<size_t>(lus), budget));
  }
  if (ouverte.fermer() != UNZ_OK) return echec(Erreur::io(texte_relire));
  if (auto locale = secondes_depuis_dos(static_cast<uint32_t>(info.dosDate))) {
    const struct timespec temps[2] = {{0, UTIME_OMIT},
                                      {*locale - horloge.decalage_local(), 0}};
    ::futimens(sortie.get(), temps);  // a time that cannot be set is not a failure
  }
  if (int numero = sortie.fermer()) return echec(Erreur::io_errno(numero));
  return {};
}

ResultatV<Suite> extraire_entree_zip(unzFile z, const fs::path& dossier,
                                     const HorlogeArchive& horloge, BudgetExtraction& budget,
                                     CompteIgnores& ignores) {
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return echec(Erreur::io("archive zip illisible"));
  std::string brut(info.size_filename, '\0');
  if (unzGetCurrentFileInfo64(z, &info, brut.data(), static_cast<uLong>(brut.size() + 1), nullptr,
                              0, nullptr, 0) != UNZ_OK)
    return echec(Erreur::io("archive zip illisible"));
  // Encrypted entries and methods other than stored and Deflate are 7-Zip's business.
  if ((info.flag & drapeau_chiffre) != 0 ||
      (info.compression_method != 0 && info.compression_method != Z_DEFLATED))
    return Suite::Repli;
  if (unzOpenCurrentFile(z) != UNZ_OK) return Suite::Relire;
  EntreeOuverte ouverte{z};

  const std::string nom = archives::nom_entree_texte(brut, info.flag);
  const auto relatif = chemin_zip_sur(nom);
  if (!relatif) {
    if (!archives::nomme_le_dossier(nom, "/\\")) noter_ignore(ignores, GenreIgnore::NomDangereux);
    return Suite::Continuer;
  }
  const fs::path cible = dossier / *relatif;
  if (nom.back() == '/' || nom.back() == '\\') {
    ESSAYER_VIDE(creer_dossier_entree(cible, mode_entree(archives::mode_unix(info), true)));
    return Suite::Continuer;
  }
  if (auto mode = archives::mode_unix(info); mode && (*mode & 0xA000) == 0xA000) {
    noter_ignore(ignores, GenreIgnore::Lien);
    return Suite::Continuer;
  }
  auto copie = copier_entree(z, ouverte, cible, info, horloge, budget);
  if (!copie.ok() && afficher_erreur(copie.erreur()) == texte_relire) return Suite::Relire;
  ESSAYER_VIDE(std::move(copie));
  return Suite::Continuer;
}

// The content the central directory announces; none when a size reads as 0xFFFFFFFF (ZIP64,
// which this reader does not take).
ResultatV<std::optional<uint64_t>> annonce_zip(unzFile z) {
  uint64_t total = 0;
  int r = unzGoToFirstFile(z);
  for (; r == UNZ_OK; r = unzGoToNextFile(z)) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
      return echec(Erreur::io("archive zip illisible"));
    if (info.uncompressed_size >= 0xFFFFFFFFu || info.compressed_size >= 0xFFFFFFFFu)
      return std::optional<uint64_t>();
    total += info.uncompressed_size;
  }
  if (r != UNZ_END_OF_LIST_OF_FILE) return echec(Erreur::io("archive zip illisible"));
  return std::optional<uint64_t>(total);
}

// The zip opened through libarchive, which reads it from its central directory.
ResultatVide ouvrir_zip_libarchive(const fs::path& archive, Descripteur& fd, Archive& a) {
  fd = Descripteur(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ouvert()) return echec(Erreur::io_errno(errno));
  a.reset(archive_read_new());
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_fd(a.get(), fd.get(), taille_tampon) != ARCHIVE_OK)
    return echec(archives::erreur_libarchive(a.get(), "archive zip illisible"));
  return {};
}

// The content the entries declare, checked against the budget before anything is written.
ResultatVide annoncer_zip_libarchive(const fs::path& archive, BudgetExtraction& budget) {
  Descripteur fd;
  Archive a{nullptr, archive_read_free};
  ESSAYER_VIDE(ouvrir_zip_libarchive(archive, fd, a));
  uint64_t total = 0;
  struct archive_entry* entree;
  int r;
  while ((r = archive_read_next_header(a.get(), &entree)) == ARCHIVE_OK || r == ARCHIVE_WARN)
    total += taille_declaree(entree);
  if (r != ARCHIVE_EOF) return echec(archives::erreur_libarchive(a.get(), "archive zip illisible"));
  return budget.annonce(total);
}

// A file entry's data as libarchive decodes it, written with the entry's mode and time.
ResultatV<Suite> copier_entree_libarchive(struct archive* a, struct archive_entry* entree,
                                          const fs::path& cible, std::optional<uint32_t> perm,
                                          BudgetExtraction& budget) {
  Descripteur sortie = ESSAYER(ouvrir_sortie(cible));
  ESSAYER_VIDE(donner_mode_fichier(sortie.get(), mode_entree(perm, false)));
  char tampon[taille_tampon];
  for (;;) {
    const la_ssize_t lus = archive_read_data(a, tampon, sizeof tampon);
    if (lus == 0) break;
    if (lus < 0) {
      // A method libarchive cannot decode either is 7-Zip's business.
      const char* texte = archive_error_string(a);
      if (archive_entry_is_encrypted(entree) ||
          (texte != nullptr &&
           std::string_view(texte).find("nsupported") != std::string_view::npos))
        return Suite::Repli;
      return echec(Erreur::io("données zip endommagées"));
    }
    ESSAYER_VIDE(ecrire_tout(sortie.get(), tampon, static_cast<size_t>(lus), budget));
  }
  if (archive_entry_mtime_is_set(entree)) {
    const struct timespec temps[2] = {{0, UTIME_OMIT}, {archive_entry_mtime(entree), 0}};
    ::futimens(sortie.get(), temps);  // a time that cannot be set is not a failure
  }
  if (int numero = sortie.fermer()) return echec(Erreur::io_errno(numero));
  return Suite::Continuer;
}

// One entry of the zip read through libarchive: a folder made, a file copied, an unsafe name or
// a link left out.
ResultatV<Suite> extraire_entree_libarchive(struct archive* a, struct archive_entry* entree,
                                            const fs::path& dossier, BudgetExtraction& budget,
                                            CompteIgnores& ignores) {
  if (archive_entry_is_encrypted(entree)) return Suite::Repli;
  const char* brut = archive_entry_pathname(entree);
  const std::string nom = brut ? archives::nom_entree_texte(brut, 0) : std::string();
  const auto relatif = chemin_zip_sur(nom);
  if (!relatif || nom.empty()) {
    if (nom.empty() || !archives::nomme_le_dossier(nom, "/\\"))
      noter_ignore(ignores, GenreIgnore::NomDangereux);
    return Suite::Continuer;
  }
  const fs::path cible = dossier / *relatif;
  const auto type = archive_entry_filetype(entree);
  const auto perm = archive_entry_perm(entree) != 0
                        ? std::optional<uint32_t>(archive_entry_perm(entree))
                        : std::nullopt;
  if (type == AE_IFDIR || nom.back() == '/' || nom.back() == '\\') {
    ESSAYER_VIDE(creer_dossier_entree(cible, mode_entree(perm, true)));
    return Suite::Continuer;
  }
  if (type == AE_IFLNK) {
    noter_ignore(ignores, GenreIgnore::Lien);
    return Suite::Continuer;
  }
  return copier_entree_libarchive(a, entree, cible, perm, budget);
}

// The zip read through libarchive, from its central directory: ZIP64 and what the zip reader
// could not check. Encrypted entries and unknown methods go to 7-Zip, as with the zip reader.
ResultatV<Suite> extraire_zip_libarchive(const fs::path& archive, const fs::path& dossier,
                                         BudgetExtraction& budget, bool annonce_faite,
                                         CompteIgnores& ignores) {
  const archives::LocaleUtf8 locale;
  if (!annonce_faite) ESSAYER_VIDE(annoncer_zip_libarchive(archive, budget));
  Descripteur fd;
  Archive a{nullptr, archive_read_free};
  ESSAYER_VIDE(ouvrir_zip_libarchive(archive, fd, a));
  for (;;) {
    struct archive_entry* entree = ESSAYER(entree_suivante(a.get(), "archive zip illisible"));
    if (entree == nullptr) return Suite::Continuer;
    const Suite suite =
        ESSAYER(extraire_entree_libarchive(a.get(), entree, dossier, budget, ignores));
    if (suite != Suite::Continuer) return suite;
  }
}

// A zip without entries: its end-of-directory record at the very start, announcing none (the
// zip reader refuses to open it).
bool zip_vide(const fs::path& archive) {
  const auto debut = lire_fichier_entier(archive, 22);
  return debut && debut.valeur().size() == 22 && debut.valeur().starts_with("PK\x05\x06") &&
         debut.valeur()[10] == 0 && debut.valeur()[11] == 0;
}

ResultatVide extraire_zip(NumeroTache tache, const fs::path& archive, const fs::path& dossier,
                          const HorlogeArchive& horloge, BudgetExtraction& budget,
                          CompteIgnores& ignores) {
  FILE* flux = std::fopen(archive.c_str(), "rbe");
  if (flux == nullptr) return echec(Erreur::io_errno(errno));
  std::setvbuf(flux, nullptr, _IOFBF, taille_tampon);
  zlib_filefunc64_def fonctions = archives::fonctions_flux();
  unzFile z = unzOpen2_64(flux, &fonctions);  // closes the stream itself when it fails
  if (z == nullptr && zip_vide(archive)) return echec(refuser(Refus::ArchiveVide, archive));
  if (z == nullptr) return echec(Erreur::io("archive zip illisible"));
  Suite suite = Suite::Continuer;
  bool annonce_faite = false;
  {
    LecteurZip lecteur(z);
    const auto annonce = ESSAYER(annonce_zip(z));
    if (annonce) {
      ESSAYER_VIDE(budget.annonce(*annonce));
      annonce_faite = true;
    }
    suite = annonce ? Suite::Continuer : Suite::Relire;
    int r = annonce ? unzGoToFirstFile(z) : UNZ_END_OF_LIST_OF_FILE;
    while (r == UNZ_OK) {
      suite = ESSAYER(extraire_entree_zip(z, dossier, horloge, budget, ignores));
      if (suite != Suite::Continuer) break;
      r = unzGoToNextFile(z);
    }
    if (suite == Suite::Continuer && r != UNZ_END_OF_LIST_OF_FILE)
      return echec(Erreur::io("archive zip illisible"));
  }
  if (suite == Suite::Relire) {
    // What the zip reader wrote goes; libarchive reads the whole archive again.
    ESSAYER_VIDE(vider_dossier(dossier));
    budget.recommencer();
    ignores = {};
    suite = ESSAYER(extraire_zip_libarchive(archive, dossier, budget, annonce_faite, ignores));
  }
  if (suite == Suite::Continuer) return {};
  ESSAYER_VIDE(vider_dossier(dossier));
  ignores = {};
  const Liste7zip liste = ESSAYER(lister_7zip(tache, archive));
  return extraire_7zip_liste(tache, archive, dossier, liste, ignores);
}

// ---------------------------------------------------------------------------
// tar and gzip
// ---------------------------------------------------------------------------

// A libarchive reader over a file it does not own: the file outlives the reader.
struct Lecture {
  Descripteur fd;
  Archive a{nullptr, archive_read_free};
};

enum class Contenu { Tar, Gzip, TarGzip };

ResultatV<Lecture> ouvrir_lecture(const fs::path& chemin, Contenu contenu) {
  Lecture lecture;
  lecture.fd = Descripteur(::open(chemin.c_str(), O_RDONLY | O_CLOEXEC));
  if (!lecture.fd.ouvert()) return echec(Erreur::io_errno(errno));
  lecture.a.reset(archive_read_new());
  struct archive* a = lecture.a.get();
  if (contenu == Contenu::Gzip)
    archive_read_support_format_raw(a);
  else
    archive_read_support_format_tar(a);
  archive_read_support_format_empty(a);  // an empty stream is an empty file or archive
  if (contenu != Contenu::Tar) archive_read_support_filter_gzip(a);
  const std::string texte =
      contenu == Contenu::Tar ? "archive tar illisible" : "données gzip invalides";
  if (archive_read_open_fd(a, lecture.fd.get(), taille_tampon) != ARCHIVE_OK)
    return echec(archives::erreur_libarchive(a, texte));
  if (contenu != Contenu::Tar && archive_filter_code(a, 0) != ARCHIVE_FILTER_GZIP)
    return echec(Erreur::io(texte));
  return lecture;
}

// Reads the raw stream of a gzip reader into `ecrire`, piece by piece, up to `limite` bytes.
template <typename Ecrire>
ResultatVide lire_gzip(struct archive* a, size_t limite, Ecrire&& ecrire) {
  struct archive_entry* entree = ESSAYER(entree_suivante(a, "données gzip invalides"));
  if (entree == nullptr) return {};
  char tampon[taille_tampon];
  for (size_t total = 0; total < limite;) {
    const la_ssize_t lus = archive_read_data(a, tampon, std::min(sizeof tampon, limite - total));
    if (lus < 0) return echec(archives::erreur_libarchive(a, "données gzip invalides"));
    if (lus == 0) break;
    ESSAYER_VIDE(ecrire(tampon, static_cast<size_t>(lus)));
    total += static_cast<size_t>(lus);
  }
  return {};
}

bool finit_par(std::string_view texte, std::string_view fin) {
  return texte.size() >= fin.size() && texte.substr(texte.size() - fin.size()) == fin;
}

// No size is announced first: the gzip trailer's is the last 4 bytes of the file, which a cut
// download holds anywhere in the stream. What is written is counted.
ResultatVide extraire_gzip(const fs::path& archive, const fs::path& dossier,
                           BudgetExtraction& budget, CompteIgnores& ignores) {
  std::string nom = nom_fichier(archive).value_or("");
  for (char& c : nom)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

  std::string echantillon;
  {
    Lecture lecture = ESSAYER(ouvrir_lecture(archive, Contenu::Gzip));
    ESSAYER_VIDE(lire_gzip(lecture.a.get(), 512, [&](const char* octets, size_t n) {
      echantillon.append(octets, n);
      return ResultatVide{};
    }));
  }
  const bool tar = finit_par(nom, ".tar.gz") || finit_par(nom, ".tgz") ||
                   (echantillon.size() >= 262 && echantillon.compare(257, 5, "ustar") == 0);
  if (tar) {
    Lecture lecture = ESSAYER(ouvrir_lecture(archive, Contenu::TarGzip));
    return extraire_tar(lecture.a.get(), dossier, ignores, &budget);
  }

  fs::path radical = archive.filename().stem();
  if (radical.empty() || radical == "." || radical == "..") radical = "fichier";
  const fs::path cible = dossier / radical;
  Lecture lecture = ESSAYER(ouvrir_lecture(archive, Contenu::Gzip));
  Descripteur sortie = ESSAYER(ouvrir_sortie(cible));
  // A gzip stream keeps no mode: the file is as open as the archive (narrowed with it).
  ESSAYER_VIDE(donner_mode_fichier(sortie.get(), mode_entree(std::nullopt, false)));
  ESSAYER_VIDE(lire_gzip(lecture.a.get(), SIZE_MAX, [&](const char* octets, size_t n) {
    return ecrire_tout(sortie.get(), octets, n, budget);
  }));
  if (int numero = sortie.fermer()) return echec(Erreur::io_errno(numero));
  return {};
}

ResultatVide extraire_fichier_tar(const fs::path& archive, const fs::path& dossier,
                                  BudgetExtraction& budget, uint64_t taille,
                                  CompteIgnores& ignores) {
  ESSAYER_VIDE(budget.annonce(taille));
  Lecture lecture = ESSAYER(ouvrir_lecture(archive, Contenu::Tar));
  return extraire_tar(lecture.a.get(), dossier, ignores, &budget);
}

ResultatV<Liste7zip> lister_7zip(NumeroTache tache, const fs::path& archive) {
  std::error_code ec;
  const fs::path source = fs::absolute(archive, ec);
  if (ec) return echec(Erreur::io(ec));
  const Capture liste =
      ESSAYER(lancer_binaire(tache, "7z", {"l", "-slt", "-spd", "--", source.string()}));
  Liste7zip resultat;
  // The block before the "----------" line speaks of the archive itself.
  bool entrees = false;
  size_t debut = 0;
  const std::string& texte = liste.sortie_standard;
  while (debut < texte.size()) {
    size_t fin = texte.find('\n', debut);
    if (fin == std::string::npos) fin = texte.size();
    std::string_view ligne(texte.data() + debut, fin - debut);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    debut = fin + 1;
    if (ligne == "----------") {
      entrees = true;
    } else if (ligne.starts_with("Size = ")) {
      uint64_t n = 0;
      for (char c : ligne.substr(7))
        if (c >= '0' && c <= '9') n = n * 10 + static_cast<uint64_t>(c - '0');
      resultat.total += n;
    } else if (entrees && ligne.starts_with("Path = ")) {
      resultat.entrees.emplace_back(std::string(ligne.substr(7)), std::nullopt);
    } else if (entrees && ligne.starts_with("Attributes = ") && !resultat.entrees.empty()) {
      resultat.entrees.back().second = mode_attributs(ligne.substr(13));
    }
  }
  return resultat;
}

// Runs 7-Zip into the folder, its entries' names journalled first; then what it made gets the
// entries' own modes (7-Zip runs under the process's umask, which keeps everything private).
ResultatVide extraire_7zip_liste(NumeroTache tache, const fs::path& archive, const fs::path& dossier,
                                 const Liste7zip& liste, CompteIgnores& ignores) {
  std::vector<std::pair<std::string, std::optional<uint32_t>>> surs;
  std::vector<std::string> noms;
  for (const auto& [nom, mode] : liste.entrees) {
    if (auto relatif = chemin_zip_sur(nom)) {
      noms.push_back(*relatif);
      surs.emplace_back(std::move(*relatif), mode);
    }
  }
  annoncer_noms(dossier, noms);
  const CompteIgnores laisses = ESSAYER(extraire_7zip(tache, archive, dossier));
  for (size_t i = 0; i < laisses.size(); ++i) ignores[i] += laisses[i];
  // The folders above the entries first (their default), then the entries themselves.
  for (const auto& [nom, mode] : surs) {
    for (fs::path parent = fs::path(nom).parent_path(); !parent.empty();
         parent = parent.parent_path())
      (void)donner_mode_dossier(dossier / parent, 0777);
  }
  for (const auto& [nom, mode] : surs) {
    const fs::path chemin = dossier / nom;
    struct stat etat;
    if (::lstat(chemin.c_str(), &etat) != 0) continue;
    if (S_ISDIR(etat.st_mode)) {
      ESSAYER_VIDE(donner_mode_dossier(chemin, mode_entree(mode, true)));
    } else if (S_ISREG(etat.st_mode)) {
      Descripteur fd(::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (!fd.ouvert()) return echec(Erreur::io_errno(errno));
      ESSAYER_VIDE(donner_mode_fichier(fd.get(), mode_entree(mode, false)));
    }
  }
  return {};
}

const char* const lecture_tar_impossible = "archive tar illisible";
const char* const ecriture_tar_impossible = "extraction de l'archive tar impossible";

// The writer of the entries to disk.
Archive ecrivain_disque() {
  Archive disque(archive_write_disk_new(), archive_write_free);
  // Each entry keeps its own permission bits (the process's umask would take the group's and
  // others'); the output's final modes narrow them.
  archive_write_disk_set_options(disque.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  return disque;
}

// Links are never made; nor are pipes, devices or sockets: such an entry is counted as left out.
bool ignorer_non_ordinaire(struct archive_entry* entree, mode_t type, CompteIgnores& ignores) {
  if (archive_entry_hardlink(entree) != nullptr || (type != AE_IFREG && type != AE_IFDIR)) {
    noter_ignore(ignores, archive_entry_hardlink(entree) != nullptr || type == AE_IFLNK
                              ? GenreIgnore::Lien
                          : type == AE_IFIFO  ? GenreIgnore::Tube
                          : type == AE_IFSOCK ? GenreIgnore::Socket
                                              : GenreIgnore::Peripherique);
    return true;
  }
  return false;
}

// A file entry's data, block by block, to the disk writer; `compte` is what the budget already
// counted for it.
ResultatVide copier_blocs_tar(struct archive* lecteur, struct archive* disque, uint64_t compte,
                              BudgetExtraction* budget) {
  for (;;) {
    const void* bloc;
    size_t taille;
    la_int64_t position;
    const int r = archive_read_data_block(lecteur, &bloc, &taille, &position);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN)
      return echec(archives::erreur_libarchive(lecteur, lecture_tar_impossible));
    // Only what reaches past the declared size is counted again (none from a sound archive).
    const uint64_t fin = static_cast<uint64_t>(std::max<la_int64_t>(position, 0)) + taille;
    if (budget) ESSAYER_VIDE(budget->ecrire(fin > compte ? fin - compte : 0));
    compte = std::max(compte, fin);
    if (archive_write_data_block(disque, bloc, taille, position) < ARCHIVE_WARN)
      return echec(archives::erreur_libarchive(disque, ecriture_tar_impossible));
  }
  return {};
}

// One tar entry written below `base` (the extraction folder `dossier` free of links), or left
// out.
ResultatVide extraire_entree_tar(struct archive* lecteur, struct archive* disque,
                                 struct archive_entry* entree, const fs::path& base,
                                 const fs::path& dossier, CompteIgnores& ignores,
                                 BudgetExtraction* budget) {
  const auto type = archive_entry_filetype(entree);
  if (ignorer_non_ordinaire(entree, type, ignores)) return {};
  const char* nom = archive_entry_pathname(entree);
  const auto relatif = nom ? chemin_tar_sur(nom) : std::nullopt;
  if (!relatif) {
    // "./" (what "tar c ." stores first) names the folder itself: nothing is left out.
    if (!nom || !(type == AE_IFDIR && archives::nomme_le_dossier(nom, "/")))
      noter_ignore(ignores, GenreIgnore::NomDangereux);
    return {};
  }
  archive_entry_copy_pathname(entree, (base / *relatif).c_str());
  // No set-id bits; a folder the archive marks read-only must stay ours to fill and, on
  // failure, to remove.
  archive_entry_set_perm(entree, mode_entree(archive_entry_perm(entree), type == AE_IFDIR));
  ESSAYER_VIDE(creer_parents(base / *relatif));
  // A file counts for the size it declares, before it is made: a sparse one holds little data
  // but as many bytes for whoever reads or converts it.
  const uint64_t compte = type == AE_IFREG ? taille_declaree(entree) : 0;
  if (budget) ESSAYER_VIDE(budget->ecrire(compte));
  if (archive_write_header(disque, entree) < ARCHIVE_WARN)
    return echec(archives::erreur_libarchive(disque, ecriture_tar_impossible));
  noter_creation(dossier / *relatif);
  if (type == AE_IFREG) ESSAYER_VIDE(copier_blocs_tar(lecteur, disque, compte, budget));
  if (archive_write_finish_entry(disque) < ARCHIVE_WARN)
    return echec(archives::erreur_libarchive(disque, ecriture_tar_impossible));
  return {};
}

}  // namespace

ResultatVide extraire_tar(struct archive* lecteur, const fs::path& dossier, CompteIgnores& ignores,
                          BudgetExtraction* budget) {
  std::error_code ec;
  // A path free of links, so that the writer can refuse any link met on the way.
  const fs::path base = fs::canonical(dossier, ec);
  if (ec) return echec(Erreur::io(ec));
  const archives::LocaleUtf8 locale;
  Archive disque = ecrivain_disque();
  for (;;) {
    struct archive_entry* entree = ESSAYER(entree_suivante(lecteur, lecture_tar_impossible));
    if (entree == nullptr) break;
    ESSAYER_VIDE(
        extraire_entree_tar(lecteur, disque.get(), entree, base, dossier, ignores, budget));
  }
  if (archive_write_close(disque.get()) != ARCHIVE_OK)
    return echec(archives::erreur_libarchive(disque.get(), ecriture_tar_impossible));
  return {};
}

ResultatV<CompteIgnores> extraire_7zip(NumeroTache tache, const fs::path& archive,
                                       const fs::path& dossier) {
  // Absolute paths, so that no name is taken for a switch.
  std::error_code ec;
  const fs::path source = fs::absolute(archive, ec);
  if (ec) return echec(Erreur::io(ec));
  const fs::path destination = fs::absolute(dossier, ec);
  if (ec) return echec(Erreur::io(ec));
  // 7-Zip reads wildcards in the archive's name (-spd turns them off) and puts the archive's name
  // in place of a "*" of -o: it runs in the folder and writes to ".".
  // "-p" with nothing after it: an encrypted archive fails on the empty password at once,
  // rather than on a prompt that can never be answered.
  // Given a name with wildcards, it still lists the archive's folder, which its confinement keeps
  // closed: such an archive is read through a link of a plain name in a work folder.
  std::optional<DossierTravail> dossier_lien;
  fs::path lue = source;
  if (source.filename().native().find_first_of("*?[") != std::string::npos) {
    dossier_lien.emplace(ESSAYER(creer_dossier_travail()));
    lue = dossier_lien->chemin() / ("archive" + source.extension().native());
    ESSAYER_VIDE(creer_lien_travail(fs::absolute(source), lue));
  }
  auto execution = lancer_binaire_dans(
      tache, "7z", {"x", "-y", "-p", "-spd", "-snl-", "-bso0", "-bsp0", "-o.", "--", lue.string()},
      destination);
  if (!execution.ok()) {
    const auto* e = std::get_if<Erreur::Echec>(&execution.erreur().genre);
    if (e && e->sortie.find("Wrong password") != std::string::npos)
      return echec(refus_sur_echec(execution.erreur(), Refus::MotDePasse, archive));
    return echec(refus_sur_echec(execution.erreur(), Refus::ArchiveIllisible, archive));
  }
  CompteIgnores ignores{};
  ESSAYER_VIDE(retirer_non_ordinaires(dossier, ignores));
  return ignores;
}

namespace {

// What the readers say of an archive's own bytes (a cut download, a file that is no archive),
// and the size limits' verdicts.
constexpr std::string_view textes_illisible[] = {"archive zip illisible", "archive tar illisible",
                                                 "données gzip invalides",
                                                 "données zip endommagées"};
constexpr std::string_view debuts_limite[] = {"extraction refusée", "extraction arrêtée"};

// The readers' failures become the refusals that name the archive.
ResultatVide nommer_archive(ResultatVide r, const fs::path& archive) {
  if (r.ok()) return r;
  // 7-Zip's listing of a rar whose names are encrypted asks for the password too.
  if (const auto* e = std::get_if<Erreur::Echec>(&r.erreur().genre); e && e->outil == "7z")
    return echec(refus_sur_echec(r.erreur(),
                                 e->sortie.find("Wrong password") != std::string::npos
                                     ? Refus::MotDePasse
                                     : Refus::ArchiveIllisible,
                                 archive));
  const auto* io = std::get_if<Erreur::Io>(&r.erreur().genre);
  if (io == nullptr) return r;
  for (auto texte : textes_illisible)
    if (io->message == texte) {
      Erreur refus = refuser(Refus::ArchiveIllisible, archive);
      journal(afficher_erreur(refus) + " — " + io->message);
      return echec(std::move(refus));
    }
  for (auto debut : debuts_limite)
    if (io->message.starts_with(debut)) return echec(refuser_extraction(archive, io->message));
  return r;
}

ResultatVide extraire_selon_format(NumeroTache tache, const fs::path& archive, const fs::path& dossier,
                                   CompteIgnores& ignores, const HorlogeArchive& horloge,
                                   const LimitesExtraction& limites);

}  // namespace

ResultatV<CompteIgnores> extraire_dans_dossier(NumeroTache tache, const fs::path& archive,
                                               const fs::path& dossier,
                                               const HorlogeArchive& horloge,
                                               const LimitesExtraction& limites) {
  CompteIgnores ignores{};
  ESSAYER_VIDE(nommer_archive(
      extraire_selon_format(tache, archive, dossier, ignores, horloge, limites), archive));
  return ignores;
}

namespace {

ResultatVide extraire_selon_format(NumeroTache tache, const fs::path& archive, const fs::path& dossier,
                                   CompteIgnores& ignores, const HorlogeArchive& horloge,
                                   const LimitesExtraction& limites) {
  const auto cle = extension_de(archive.native());
  if (cle != "rar" && cle != "tar" && cle != "gz" && cle != "zip")
    return echec(Erreur::non_pris_en_charge("extraire " + utf8_avec_remplacement(archive.native())));
  struct stat etat;
  if (::stat(archive.c_str(), &etat) != 0) return echec(Erreur::io_errno(errno));
  const uint64_t taille = static_cast<uint64_t>(etat.st_size);
  BudgetExtraction budget(tache, taille,
                          limites.espace_libre ? limites.espace_libre(dossier) : std::nullopt,
                          limites.rapport, limites.minimum);
  if (cle == "rar") {
    const Liste7zip liste = ESSAYER(lister_7zip(tache, archive));
    ESSAYER_VIDE(budget.annonce(liste.total));
    return extraire_7zip_liste(tache, archive, dossier, liste, ignores);
  }
  if (cle == "tar") return extraire_fichier_tar(archive, dossier, budget, taille, ignores);
  if (cle == "gz") return extraire_gzip(archive, dossier, budget, ignores);
  return extraire_zip(tache, archive, dossier, horloge, budget, ignores);
}

}  // namespace

ResultatV<std::vector<fs::path>> extraire_archive(ContexteTache& tache,
                                                  const std::vector<fs::path>& fichiers,
                                                  const RappelProgression& progression) {
  std::vector<fs::path> sorties;
  const auto nombre = static_cast<float>(fichiers.size());
  for (const auto& fichier : fichiers) {
    auto dossier = ESSAYER(creer_sortie_dossier(
        tache, nom_sortie(fichier, "extractArchive"),
        [&tache, &fichier](const fs::path& cible) -> ResultatVide {
          tache.ajouter_ignores(ESSAYER(extraire_dans_dossier(tache.id(), fichier, cible)));
          return {};
        },
        ModesEntrees::Propres));
    sorties.push_back(std::move(dossier.front()));
    if (progression) progression(static_cast<float>(sorties.size()) / nombre);
  }
  return sorties;
}

ResultatV<std::vector<fs::path>> convertir_archive(ContexteTache& tache, const fs::path& entree,
                                                   std::string_view cible,
                                                   const HorlogeArchive& horloge) {
  if (cible != "gz" && cible != "zip" && cible != "tar")
    return echec(Erreur::non_pris_en_charge("archive vers " + std::string(cible)));
  // Beside the input, where the output goes: the system's temporary directory is often memory.
  DossierTravail travail = ESSAYER(creer_dossier_travail_a_cote(nom_converti(entree, cible)));
  tache.ajouter_ignores(
      ESSAYER(extraire_dans_dossier(tache.id(), entree, travail.chemin(), horloge)));
  return creer_sortie_convertie(tache, entree, cible, [&](const fs::path& sortie) {
    return creer_archive(travail.chemin(), sortie, cible, horloge);
  });
}

}  // namespace vireol
