// Writing a folder as a zip, tar or tar.gz archive.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "commun/lecture_ecriture.hpp"
#include "moteurs/archives/archives.hpp"
#include "moteurs/archives/interne.hpp"

namespace vireol {

namespace fs = std::filesystem;

using archives::taille_tampon;

namespace {

// Whether a link leads to a regular file inside the walked tree.
bool lien_vers_fichier_interne(const fs::path& lien, const fs::path& racine) {
  std::error_code ec;
  // Canonical form resolves every link in the path. The root received here is canonical too, so
  // the two can be compared part by part; a broken link or a loop sets ec and counts as outside.
  const fs::path cible = fs::canonical(lien, ec);
  if (ec || !fs::is_regular_file(cible, ec)) return false;
  // Compares whole path components, not characters: with the root /t/doc, the target /t/doc2/x
  // stops at doc against doc2 and is refused, though its text begins with the root's.
  auto [fin_racine, fin_cible] = std::mismatch(racine.begin(), racine.end(), cible.begin(),
                                               cible.end());
  return fin_racine == racine.end() && fin_cible != cible.end();
}

// Depth first: a folder's entry is added before those of its contents. A link to a folder matches
// neither branch below, so links cannot make the walk loop. On failure, entries already added stay
// in the list.
ResultatVide parcourir(const fs::path& dossier, const std::string& prefixe, const fs::path& racine,
                       std::vector<EntreeArchive>& entrees) {
  std::error_code ec;
  fs::directory_iterator it(dossier, ec);
  if (ec) return echec(Erreur::io(ec));
  std::vector<fs::directory_entry> liste;
  for (const fs::directory_iterator fin; it != fin;) {
    liste.push_back(*it);
    // On error the iterator becomes the end iterator, so ec must be checked inside the loop;
    // otherwise a half-read folder would pass for a complete one.
    it.increment(ec);
    if (ec) return echec(Erreur::io(ec));
  }
  // The system lists a folder in no set order; sorting by the bytes of the names gives the same
  // tree the same entry order each time.
  std::sort(liste.begin(), liste.end(), [](const auto& a, const auto& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  for (const auto& element : liste) {
    const fs::path& chemin = element.path();
    // Only the archived name has its invalid bytes replaced; chemin keeps the exact name on disk,
    // which the later stat and open need.
    std::string nom = prefixe + utf8_avec_remplacement(chemin.filename().native());
    const fs::file_status statut = element.symlink_status(ec);
    if (ec) return echec(Erreur::io(ec));
    if (fs::is_directory(statut)) {
      entrees.push_back({chemin, nom, true});
      // The slash is added for the children only: folder a holding b.txt gives the entries "a"
      // (marked as a folder) and "a/b.txt".
      ESSAYER_VIDE(parcourir(chemin, nom + "/", racine, entrees));
    } else if (fs::is_regular_file(statut) ||
               (fs::is_symlink(statut) && lien_vers_fichier_interne(chemin, racine))) {
      entrees.push_back({chemin, std::move(nom), false});
    }
    // Pipes, sockets and devices would block or mean nothing in an archive.
  }
  return {};
}

// ---------------------------------------------------------------------------
// tar and tar.gz
// ---------------------------------------------------------------------------

using Archive = std::unique_ptr<struct archive, int (*)(struct archive*)>;
using Entree = std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)>;

ResultatVide ajouter_tar(struct archive* a, const EntreeArchive& entree) {
  struct stat etat;
  // stat follows links, so an accepted link is stored as the regular file it leads to, with that
  // file's size, mode and time.
  if (::stat(entree.chemin.c_str(), &etat) != 0) return echec(Erreur::io_errno(errno));
  Entree e(archive_entry_new(), archive_entry_free);
  archive_entry_copy_stat(e.get(), &etat);
  archive_entry_copy_pathname(e.get(), entree.nom.c_str());
  Descripteur contenu;
  if (!entree.dossier) {
    // The tree may have changed since the walk, so the type is checked again before opening.
    if (!S_ISREG(etat.st_mode)) return echec(Erreur::io_errno(EISDIR));
    // Opened before the header is written, so that an unreadable file fails without leaving a
    // header that has no content.
    contenu = ESSAYER(en_erreur(ouvrir_fichier(entree.chemin, O_RDONLY)));
  }
  // libarchive's codes grow more negative with severity: a warning is accepted, only worse results
  // stop the archive.
  if (archive_write_header(a, e.get()) < ARCHIVE_WARN)
    return echec(archives::erreur_libarchive(a, "écriture de l'archive tar impossible"));
  if (entree.dossier) return {};
  char tampon[taille_tampon];
  for (;;) {
    const size_t lus = ESSAYER(en_erreur(lire_bloc(contenu.get(), tampon, sizeof tampon)));
    if (lus == 0) break;
    if (archive_write_data(a, tampon, lus) < 0)
      return echec(archives::erreur_libarchive(a, "écriture de l'archive tar impossible"));
  }
  if (archive_write_finish_entry(a) < ARCHIVE_WARN)
    return echec(archives::erreur_libarchive(a, "écriture de l'archive tar impossible"));
  return {};
}

ResultatVide ecrire_tar(Descripteur& fd, const std::vector<EntreeArchive>& entrees, bool gzip) {
  // Must live until the last header is written: libarchive converts entry names according to the
  // current locale.
  const archives::LocaleUtf8 locale;
  Archive a(archive_write_new(), archive_write_free);
  const std::string texte = "écriture de l'archive tar impossible";
  if (archive_write_set_format_pax_restricted(a.get()) != ARCHIVE_OK)
    return echec(archives::erreur_libarchive(a.get(), texte));
  // The filter must be added before its option can be set, since the option is addressed to it by
  // name.
  if (gzip && (archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK ||
               archive_write_set_filter_option(a.get(), "gzip", "compression-level", "6") !=
                   ARCHIVE_OK))
    return echec(archives::erreur_libarchive(a.get(), texte));
  // libarchive does not take ownership of this descriptor; it is closed below, once the archive is
  // complete.
  if (archive_write_open_fd(a.get(), fd.get()) != ARCHIVE_OK)
    return echec(archives::erreur_libarchive(a.get(), texte));
  for (const auto& entree : entrees) ESSAYER_VIDE(ajouter_tar(a.get(), entree));
  // Closing writes the end-of-archive blocks and the rest of the gzip stream. Left to the deleter,
  // a failure here would go unnoticed.
  if (archive_write_close(a.get()) != ARCHIVE_OK)
    return echec(archives::erreur_libarchive(a.get(), texte));
  // Some file systems report a failed write only at close, hence the check.
  if (int numero = fd.fermer()) return echec(Erreur::io_errno(numero));
  return {};
}

// ---------------------------------------------------------------------------
// zip
// ---------------------------------------------------------------------------

constexpr uLong fabrique_unix = 3 << 8 | 20;  // made by Unix, format version 2.0
constexpr uLong drapeau_utf8 = 1 << 11;

Erreur erreur_zip(int code) {
  if (code == ZIP_ERRNO && errno != 0) return Erreur::io_errno(errno);
  return Erreur::io("écriture de l'archive zip impossible (code " + std::to_string(code) + ")");
}

// The entry time: the modification time shifted to the local clock in force now, or the
// current UTC time when that cannot be stored.
uint32_t temps_entree(int64_t modification, const HorlogeArchive& horloge) {
  if (auto dos = dos_depuis_secondes(modification + horloge.decalage_local())) return *dos;
  // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below: 0, 1
  // and 1 give 0x0021 in the upper half, with midnight as the zero lower half.
  return dos_depuis_secondes(horloge.maintenant()).value_or(0x00210000);  // 1980-01-01
}

ResultatVide ajouter_zip(zipFile z, const EntreeArchive& entree, const HorlogeArchive& horloge) {
  struct stat etat;
  if (::stat(entree.chemin.c_str(), &etat) != 0) return echec(Erreur::io_errno(errno));
  zip_fileinfo info{};
  info.dosDate = temps_entree(etat.st_mtime, horloge);
  // ASCII bytes read the same in either zip name encoding, so the UTF-8 flag is set only when a
  // byte of 0x80 or more appears.
  const bool non_ascii = std::any_of(entree.nom.begin(), entree.nom.end(),
                                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  const uLong drapeaux = non_ascii ? drapeau_utf8 : 0;
  if (entree.dossier) {
    // Each entry records its own permission bits, as on disk.
    info.external_fa = ((S_IFDIR | (static_cast<uLong>(etat.st_mode) & 0777)) << 16) | 0x10;
    // A trailing slash is what marks a folder entry in a zip; the walk leaves it off.
    const std::string nom = entree.nom + "/";
    int r = zipOpenNewFileInZip4_64(z, nom.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0,
                                    0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                                    fabrique_unix, drapeaux, 0);
    if (r == ZIP_OK) r = zipCloseFileInZip(z);
    if (r != ZIP_OK) return echec(erreur_zip(r));
    return {};
  }
  if (!S_ISREG(etat.st_mode)) return echec(Erreur::io_errno(EISDIR));
  auto contenu = ESSAYER(en_erreur(ouvrir_fichier(entree.chemin, O_RDONLY)));
  // The Unix mode goes in the upper 16 bits: a file of mode 0644 gives 0x81A4, stored as
  // 0x81A40000.
  info.external_fa = (S_IFREG | (static_cast<uLong>(etat.st_mode) & 0777)) << 16;
  // Must be decided before the data is written. The 32-bit size field reserves 0xFFFFFFFF to mean
  // "see the ZIP64 field", so a file of exactly that size already needs ZIP64.
  const int zip64 = static_cast<uint64_t>(etat.st_size) >= 0xFFFFFFFFull ? 1 : 0;
  int r = zipOpenNewFileInZip4_64(z, entree.nom.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, 6, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                                  fabrique_unix, drapeaux, zip64);
  if (r != ZIP_OK) return echec(erreur_zip(r));
  char tampon[taille_tampon];
  for (;;) {
    auto lus = lire_bloc(contenu.get(), tampon, sizeof tampon);
    if (!lus) {
      zipCloseFileInZip(z);
      return echec(Erreur::io_errno(lus.erreur()));
    }
    if (lus.valeur() == 0) break;
    // Cleared so that erreur_zip does not report a number left by an earlier call.
    errno = 0;
    r = zipWriteInFileInZip(z, tampon, static_cast<unsigned>(lus.valeur()));
    if (r != ZIP_OK) return echec(erreur_zip(r));
  }
  errno = 0;
  r = zipCloseFileInZip(z);
  if (r != ZIP_OK) return echec(erreur_zip(r));
  return {};
}

ResultatVide ecrire_zip(Descripteur& fd, const std::vector<EntreeArchive>& entrees,
                        const HorlogeArchive& horloge) {
  FILE* flux = ::fdopen(fd.get(), "wb");
  if (flux == nullptr) return echec(Erreur::io_errno(errno));
  // The stream now owns the descriptor; keeping it in fd as well would close it twice.
  fd.lacher();
  std::setvbuf(flux, nullptr, _IOFBF, taille_tampon);
  zlib_filefunc64_def fonctions = archives::fonctions_flux();
  // minizip passes its first argument untouched to the open callback, which lets a stream stand
  // where a path is usual.
  zipFile z = zipOpen2_64(flux, APPEND_STATUS_CREATE, nullptr, &fonctions);
  if (z == nullptr) {
    std::fclose(flux);
    return echec(Erreur::io("écriture de l'archive zip impossible"));
  }
  for (const auto& entree : entrees) {
    auto ajout = ajouter_zip(z, entree, horloge);
    if (!ajout.ok()) {
      // Closes the stream and frees the writer; its result is dropped because the entry's own
      // error is the one to report.
      zipClose(z, nullptr);
      return ajout;
    }
  }
  errno = 0;
  const int r = zipClose(z, nullptr);  // central directory, then the stream is flushed and closed
  if (r != ZIP_OK) return echec(erreur_zip(r));
  return {};
}

}  // namespace

// Appends to entrees without clearing it; the folder itself gets no entry. The root is resolved
// once here for the link checks at every depth.
ResultatVide parcourir_dossier(const fs::path& dossier, const std::string& prefixe,
                               std::vector<EntreeArchive>& entrees) {
  std::error_code ec;
  const fs::path racine = fs::canonical(dossier, ec);
  if (ec) return echec(Erreur::io(ec));
  return parcourir(dossier, prefixe, racine, entrees);
}

ResultatVide creer_archive(const fs::path& dossier, const fs::path& sortie,
                           std::string_view format, const HorlogeArchive& horloge) {
  std::vector<EntreeArchive> entrees;
  // Listed before the output is created, so that a new output placed inside the folder does not
  // become one of its own entries.
  ESSAYER_VIDE(parcourir_dossier(dossier, "", entrees));
  Descripteur fd(::open(sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.ouvert()) return echec(Erreur::io_errno(errno));
  // "gz" means a gzip-compressed tar. Tar takes no clock, as its times are seconds in UTC, while
  // zip entries hold local time.
  if (format == "tar" || format == "gz") return ecrire_tar(fd, entrees, format == "gz");
  if (format == "zip") return ecrire_zip(fd, entrees, horloge);
  return echec(Erreur::non_pris_en_charge("archive vers " + std::string(format)));
}

}  // namespace vireol
