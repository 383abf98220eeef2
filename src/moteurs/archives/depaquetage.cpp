// Unpacking zip, tar and gzip archives into a folder: the reading half of extraction, run in the
// program vireol-analyse.
#include "moteurs/archives/depaquetage.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "binaires/ignores.hpp"
#include "commun/lecture_ecriture.hpp"
#include "commun/refus.hpp"
#include "moteurs/archives/archives.hpp"
#include "moteurs/archives/interne.hpp"
#include "nommage/chemins.hpp"

namespace vireol {

namespace fs = std::filesystem;

using archives::donner_mode_dossier;
using archives::donner_mode_fichier;
using archives::mode_entree;
using archives::taille_tampon;

BudgetExtraction::BudgetExtraction(uint64_t taille_archive, std::optional<uint64_t> libre,
                                   uint64_t rapport, uint64_t minimum)
    : plafond_rapport_(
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
  ecrits_ = octets > UINT64_MAX - ecrits_ ? UINT64_MAX : ecrits_ + octets;
  return verifier(ecrits_, "extraction arrêtée");
}

namespace {

using Archive = std::unique_ptr<struct archive, int (*)(struct archive*)>;

// ---------------------------------------------------------------------------
// Entries on disk
// ---------------------------------------------------------------------------

// The folders above an entry that are missing: made as an archive without folder entries
// means them, with a folder's default mode (the process's umask would keep them to their owner).
ResultatVide creer_parents(const fs::path& cible) {
  fs::path chemin;
  const fs::path parent = cible.parent_path();
  for (const auto& partie : parent) {
    chemin /= partie;
    if (::mkdir(chemin.c_str(), 0700) == 0) {
      ESSAYER_VIDE(donner_mode_dossier(chemin, 0777));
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

ResultatVide extraire_tar(struct archive* lecteur, const fs::path& dossier, CompteIgnores& ignores,
                          BudgetExtraction* budget, size_t* entrees = nullptr);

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

// An entry's file, created (or truncated) with its parent folders, links never followed.
ResultatV<Descripteur> ouvrir_sortie(const fs::path& cible) {
  ESSAYER_VIDE(creer_parents(cible));
  Descripteur sortie(
      ::open(cible.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!sortie.ouvert()) return echec(Erreur::io_errno(errno));
  return sortie;
}

// A folder entry, with the folders above it, and its own mode.
ResultatVide creer_dossier_entree(const fs::path& cible, mode_t mode) {
  ESSAYER_VIDE(creer_parents(cible / "x"));
  return donner_mode_dossier(cible, mode);
}

// Zip data that the zip reader cannot read: the whole archive is read again through libarchive.
const char* const texte_relire = "données zip endommagées";

ResultatVide copier_entree(unzFile z, EntreeOuverte& ouverte, const fs::path& cible,
                           const unz_file_info64& info, int64_t decalage_local,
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
    const struct timespec temps[2] = {{0, UTIME_OMIT}, {*locale - decalage_local, 0}};
    ::futimens(sortie.get(), temps);  // a time that cannot be set is not a failure
  }
  if (int numero = sortie.fermer()) return echec(Erreur::io_errno(numero));
  return {};
}

ResultatV<Suite> extraire_entree_zip(unzFile z, const fs::path& dossier, int64_t decalage_local,
                                     BudgetExtraction& budget, CompteIgnores& ignores) {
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
  auto copie = copier_entree(z, ouverte, cible, info, decalage_local, budget);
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

// True when the zip is unpacked; false when it is 7-Zip's (an encrypted entry, a method neither
// reader decodes), with the folder emptied.
ResultatV<bool> extraire_zip(const fs::path& archive, const fs::path& dossier,
                             int64_t decalage_local, BudgetExtraction& budget,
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
      suite = ESSAYER(extraire_entree_zip(z, dossier, decalage_local, budget, ignores));
      if (suite != Suite::Continuer) break;
      r = unzGoToNextFile(z);
    }
    if (suite == Suite::Continuer && r != UNZ_END_OF_LIST_OF_FILE)
      return echec(Erreur::io("archive zip illisible"));
  }
  if (suite == Suite::Relire) {
    // What the zip reader wrote goes; libarchive reads the whole archive again.
    ESSAYER_VIDE(archives::vider_dossier(dossier));
    budget.recommencer();
    ignores = {};
    suite = ESSAYER(extraire_zip_libarchive(archive, dossier, budget, annonce_faite, ignores));
  }
  if (suite == Suite::Continuer) return true;
  ESSAYER_VIDE(archives::vider_dossier(dossier));
  ignores = {};
  return false;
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

const char* const lecture_tar_impossible = "archive tar illisible";
const char* const ecriture_tar_impossible = "extraction de l'archive tar impossible";

ResultatVide extraire_fichier_tar(const fs::path& archive, const fs::path& dossier,
                                  BudgetExtraction& budget, uint64_t taille,
                                  CompteIgnores& ignores) {
  // An empty file is no tar (the reader would take it for an archive without entries), and an
  // archive without entries is refused as an empty zip is.
  if (taille == 0) return echec(Erreur::io(lecture_tar_impossible));
  ESSAYER_VIDE(budget.annonce(taille));
  Lecture lecture = ESSAYER(ouvrir_lecture(archive, Contenu::Tar));
  size_t entrees = 0;
  ESSAYER_VIDE(extraire_tar(lecture.a.get(), dossier, ignores, &budget, &entrees));
  if (entrees == 0) return echec(refuser(Refus::ArchiveVide, archive));
  return {};
}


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

// One tar entry written below `base` (the extraction folder free of links), or left out.
ResultatVide extraire_entree_tar(struct archive* lecteur, struct archive* disque,
                                 struct archive_entry* entree, const fs::path& base,
                                 CompteIgnores& ignores, BudgetExtraction* budget) {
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
  if (type == AE_IFREG) ESSAYER_VIDE(copier_blocs_tar(lecteur, disque, compte, budget));
  if (archive_write_finish_entry(disque) < ARCHIVE_WARN)
    return echec(archives::erreur_libarchive(disque, ecriture_tar_impossible));
  return {};
}

// Unpacks the tar stream of an opened libarchive reader into the folder: regular files and
// folders only, names cleaned by chemin_tar_sur, modification times restored. What it leaves
// out is added to `ignores`.
ResultatVide extraire_tar(struct archive* lecteur, const fs::path& dossier, CompteIgnores& ignores,
                          BudgetExtraction* budget, size_t* entrees) {
  std::error_code ec;
  // A path free of links, so that the writer can refuse any link met on the way.
  const fs::path base = fs::canonical(dossier, ec);
  if (ec) return echec(Erreur::io(ec));
  const archives::LocaleUtf8 locale;
  Archive disque = ecrivain_disque();
  for (;;) {
    struct archive_entry* entree = ESSAYER(entree_suivante(lecteur, lecture_tar_impossible));
    if (entree == nullptr) break;
    if (entrees) ++*entrees;
    ESSAYER_VIDE(extraire_entree_tar(lecteur, disque.get(), entree, base, ignores, budget));
  }
  if (archive_write_close(disque.get()) != ARCHIVE_OK)
    return echec(archives::erreur_libarchive(disque.get(), ecriture_tar_impossible));
  return {};
}

}  // namespace

ResultatV<Depaquetage> depaqueter(std::string_view cle, const fs::path& archive,
                                  const fs::path& dossier, const LimitesDepaquetage& limites) {
  struct stat etat;
  if (::stat(archive.c_str(), &etat) != 0) return echec(Erreur::io_errno(errno));
  const uint64_t taille = static_cast<uint64_t>(etat.st_size);
  BudgetExtraction budget(taille, limites.libre, limites.rapport, limites.minimum);
  Depaquetage fait;
  if (cle == "tar") {
    ESSAYER_VIDE(extraire_fichier_tar(archive, dossier, budget, taille, fait.ignores));
  } else if (cle == "gz") {
    ESSAYER_VIDE(extraire_gzip(archive, dossier, budget, fait.ignores));
  } else if (cle == "zip") {
    if (!ESSAYER(extraire_zip(archive, dossier, limites.decalage_local, budget, fait.ignores)))
      return Depaquetage{IssueDepaquetage::Repli7zip, {}};
  } else {
    return echec(
        Erreur::non_pris_en_charge("extraire " + utf8_avec_remplacement(archive.native())));
  }
  return fait;
}

}  // namespace vireol
