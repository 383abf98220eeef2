// Extracting archives: zip, tar and gzip in process, rar and undecodable zip entries
// through 7-Zip; the extractArchive tool and archive conversion.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <variant>

#include "binaires/executer.hpp"
#include "catalogue/catalogue.hpp"
#include "moteurs/archives/archives.hpp"
#include "moteurs/archives/interne.hpp"
#include "nommage/chemins.hpp"
#include "nommage/noms.hpp"
#include "nommage/sortie.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;

using archives::taille_tampon;

namespace {

// ---------------------------------------------------------------------------
// Safe names
// ---------------------------------------------------------------------------

std::vector<std::string_view> composants(std::string_view nom, std::string_view separateurs) {
  std::vector<std::string_view> parties;
  size_t debut = 0;
  for (;;) {
    const size_t fin = nom.find_first_of(separateurs, debut);
    parties.push_back(nom.substr(debut, fin == std::string_view::npos ? fin : fin - debut));
    if (fin == std::string_view::npos) return parties;
    debut = fin + 1;
  }
}

bool est_lecteur(std::string_view composant) {
  return composant.size() == 2 && composant[1] == ':' &&
         ((composant[0] >= 'A' && composant[0] <= 'Z') ||
          (composant[0] >= 'a' && composant[0] <= 'z'));
}

std::string joindre(const std::vector<std::string_view>& parties) {
  std::string chemin;
  for (auto partie : parties) {
    if (!chemin.empty()) chemin += '/';
    chemin += partie;
  }
  return chemin;
}

}  // namespace

// A zip entry's name to a path below the destination: none when it is absolute, starts
// with a drive, or climbs above the top with "..". Both "/" and "\" separate.
std::optional<std::string> chemin_zip_sur(std::string_view nom) {
  if (nom.empty() || nom.front() == '/' || nom.front() == '\\') return std::nullopt;
  auto parties = composants(nom, "/\\");
  if (est_lecteur(parties.front())) return std::nullopt;
  std::vector<std::string_view> pile;
  for (auto partie : parties) {
    if (partie.empty() || partie == ".") continue;
    if (partie == "..") {
      if (pile.empty()) return std::nullopt;
      pile.pop_back();
    } else {
      pile.push_back(partie);
    }
  }
  if (pile.empty()) return std::nullopt;
  return joindre(pile);
}

// A tar entry's name to a path below the destination: a leading root or drive is
// dropped; any ".." makes the entry unsafe.
std::optional<std::string> chemin_tar_sur(std::string_view nom) {
  auto parties = composants(nom, "/");
  std::vector<std::string_view> pile;
  for (size_t i = 0; i < parties.size(); ++i) {
    const auto partie = parties[i];
    if (partie.empty() || partie == "." || (pile.empty() && i == 0 && est_lecteur(partie)))
      continue;
    if (partie == "..") return std::nullopt;
    pile.push_back(partie);
  }
  if (pile.empty()) return std::nullopt;
  return joindre(pile);
}

// Code page 437, the encoding of zip names that do not say they are UTF-8.
std::string decoder_cp437(std::string_view octets) {
  static constexpr std::string_view table =
      "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫"
      "╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
  static const std::array<std::string_view, 128> caracteres = [] {
    std::array<std::string_view, 128> t{};
    size_t position = 0;
    for (auto& c : t) {
      size_t longueur = 1;
      while (position + longueur < table.size() &&
             (static_cast<unsigned char>(table[position + longueur]) & 0xC0) == 0x80)
        ++longueur;
      c = table.substr(position, longueur);
      position += longueur;
    }
    return t;
  }();
  std::string texte;
  for (unsigned char c : octets) {
    if (c < 0x80)
      texte += static_cast<char>(c);
    else
      texte += caracteres[c - 0x80];
  }
  return texte;
}

namespace {

using Archive = std::unique_ptr<struct archive, int (*)(struct archive*)>;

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

// Removes everything a foreign extractor may have created besides files and folders.
ResultatVide retirer_non_ordinaires(const fs::path& dossier) {
  return retirer_elements<fs::recursive_directory_iterator>(dossier, [](fs::file_status s) {
    return !fs::is_regular_file(s) && !fs::is_directory(s);
  });
}

ResultatVide vider_dossier(const fs::path& dossier) {
  return retirer_elements<fs::directory_iterator>(dossier, [](fs::file_status) { return true; });
}

// ---------------------------------------------------------------------------
// zip
// ---------------------------------------------------------------------------

constexpr uLong drapeau_chiffre = 1;
constexpr uLong drapeau_utf8 = 1 << 11;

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

enum class Suite { Continuer, Repli };

std::string nom_entree_texte(const std::string& brut, uLong drapeaux) {
  if ((drapeaux & drapeau_utf8) != 0 || est_utf8(brut)) return utf8_avec_remplacement(brut);
  return decoder_cp437(brut);
}

std::optional<uint32_t> mode_unix(const unz_file_info64& info) {
  const uLong systeme = info.version >> 8;
  if (systeme != 3 && systeme != 19) return std::nullopt;  // Unix, OS X
  return static_cast<uint32_t>(info.external_fa >> 16);
}

ResultatVide copier_entree(unzFile z, EntreeOuverte& ouverte, const fs::path& cible,
                           const unz_file_info64& info, const HorlogeArchive& horloge) {
  std::error_code ec;
  fs::create_directories(cible.parent_path(), ec);
  if (ec) return echec(Erreur::io(ec));
  Descripteur sortie(
      ::open(cible.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!sortie.ouvert()) return echec(Erreur::io_errno(errno));
  char tampon[taille_tampon];
  for (;;) {
    const int lus = unzReadCurrentFile(z, tampon, sizeof tampon);
    if (lus < 0) return echec(Erreur::io("données zip endommagées"));
    if (lus == 0) break;
    for (int ecrits = 0; ecrits < lus;) {
      const ssize_t n = ::write(sortie.get(), tampon + ecrits, static_cast<size_t>(lus - ecrits));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return echec(Erreur::io_errno(errno));
      ecrits += static_cast<int>(n);
    }
  }
  if (ouverte.fermer() != UNZ_OK) return echec(Erreur::io("données zip endommagées"));
  if (auto locale = secondes_depuis_dos(static_cast<uint32_t>(info.dosDate))) {
    const struct timespec temps[2] = {{0, UTIME_OMIT},
                                      {*locale - horloge.decalage_local(), 0}};
    ::futimens(sortie.get(), temps);  // a time that cannot be set is not a failure
  }
  if (int numero = sortie.fermer()) return echec(Erreur::io_errno(numero));
  return {};
}

ResultatV<Suite> extraire_entree_zip(unzFile z, const fs::path& dossier,
                                     const HorlogeArchive& horloge) {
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
  if (unzOpenCurrentFile(z) != UNZ_OK) return echec(Erreur::io("entrée zip illisible"));
  EntreeOuverte ouverte{z};

  const std::string nom = nom_entree_texte(brut, info.flag);
  const auto relatif = chemin_zip_sur(nom);
  if (!relatif) return Suite::Continuer;
  const fs::path cible = dossier / *relatif;
  if (nom.back() == '/' || nom.back() == '\\') {
    std::error_code ec;
    fs::create_directories(cible, ec);
    if (ec) return echec(Erreur::io(ec));
    return Suite::Continuer;
  }
  if (auto mode = mode_unix(info); mode && (*mode & 0xA000) == 0xA000) return Suite::Continuer;
  ESSAYER_VIDE(copier_entree(z, ouverte, cible, info, horloge));
  return Suite::Continuer;
}

ResultatVide extraire_zip(const fs::path& archive, const fs::path& dossier,
                          const HorlogeArchive& horloge) {
  FILE* flux = std::fopen(archive.c_str(), "rbe");
  if (flux == nullptr) return echec(Erreur::io_errno(errno));
  std::setvbuf(flux, nullptr, _IOFBF, taille_tampon);
  zlib_filefunc64_def fonctions = archives::fonctions_flux();
  unzFile z = unzOpen2_64(flux, &fonctions);  // closes the stream itself when it fails
  if (z == nullptr) return echec(Erreur::io("archive zip illisible"));
  bool repli = false;
  {
    LecteurZip lecteur(z);
    int r = unzGoToFirstFile(z);
    while (r == UNZ_OK) {
      const Suite suite = ESSAYER(extraire_entree_zip(z, dossier, horloge));
      if (suite == Suite::Repli) {
        repli = true;
        break;
      }
      r = unzGoToNextFile(z);
    }
    if (!repli && r != UNZ_END_OF_LIST_OF_FILE) return echec(Erreur::io("archive zip illisible"));
  }
  if (!repli) return {};
  ESSAYER_VIDE(vider_dossier(dossier));
  return extraire_7zip(archive, dossier);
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
  struct archive_entry* entree;
  const int r = archive_read_next_header(a, &entree);
  if (r == ARCHIVE_EOF) return {};
  if (r < ARCHIVE_WARN) return echec(archives::erreur_libarchive(a, "données gzip invalides"));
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

ResultatVide extraire_gzip(const fs::path& archive, const fs::path& dossier) {
  std::string nom = nom_en_texte(archive).value_or("");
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
    return extraire_tar(lecture.a.get(), dossier);
  }

  fs::path radical = archive.filename().stem();
  if (radical.empty() || radical == "." || radical == "..") radical = "fichier";
  const fs::path cible = dossier / radical;
  Lecture lecture = ESSAYER(ouvrir_lecture(archive, Contenu::Gzip));
  Descripteur sortie(
      ::open(cible.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!sortie.ouvert()) return echec(Erreur::io_errno(errno));
  ESSAYER_VIDE(lire_gzip(lecture.a.get(), SIZE_MAX, [&](const char* octets, size_t n) {
    while (n > 0) {
      const ssize_t ecrits = ::write(sortie.get(), octets, n);
      if (ecrits < 0 && errno == EINTR) continue;
      if (ecrits < 0) return ResultatVide(echec(Erreur::io_errno(errno)));
      octets += ecrits;
      n -= static_cast<size_t>(ecrits);
    }
    return ResultatVide{};
  }));
  if (int numero = sortie.fermer()) return echec(Erreur::io_errno(numero));
  return {};
}

ResultatVide extraire_fichier_tar(const fs::path& archive, const fs::path& dossier) {
  Lecture lecture = ESSAYER(ouvrir_lecture(archive, Contenu::Tar));
  return extraire_tar(lecture.a.get(), dossier);
}

}  // namespace

ResultatVide extraire_tar(struct archive* lecteur, const fs::path& dossier) {
  std::error_code ec;
  // A path free of links, so that the writer can refuse any link met on the way.
  const fs::path base = fs::canonical(dossier, ec);
  if (ec) return echec(Erreur::io(ec));
  const archives::LocaleUtf8 locale;
  Archive disque(archive_write_disk_new(), archive_write_free);
  archive_write_disk_set_options(disque.get(), ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  const std::string lecture_impossible = "archive tar illisible";
  const std::string ecriture_impossible = "extraction de l'archive tar impossible";
  for (;;) {
    struct archive_entry* entree;
    int r = archive_read_next_header(lecteur, &entree);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return echec(archives::erreur_libarchive(lecteur, lecture_impossible));
    // Links are never made; nor are pipes, devices or sockets.
    const auto type = archive_entry_filetype(entree);
    if (archive_entry_hardlink(entree) != nullptr || (type != AE_IFREG && type != AE_IFDIR))
      continue;
    const char* nom = archive_entry_pathname(entree);
    if (nom == nullptr) continue;
    const auto relatif = chemin_tar_sur(nom);
    if (!relatif) continue;
    archive_entry_copy_pathname(entree, (base / *relatif).c_str());
    // A folder the archive marks read-only must stay ours to fill and, on failure, to remove.
    if (type == AE_IFDIR) archive_entry_set_perm(entree, archive_entry_perm(entree) | 0700);
    if (archive_write_header(disque.get(), entree) < ARCHIVE_WARN)
      return echec(archives::erreur_libarchive(disque.get(), ecriture_impossible));
    if (type == AE_IFREG) {
      for (;;) {
        const void* bloc;
        size_t taille;
        la_int64_t position;
        r = archive_read_data_block(lecteur, &bloc, &taille, &position);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN)
          return echec(archives::erreur_libarchive(lecteur, lecture_impossible));
        if (archive_write_data_block(disque.get(), bloc, taille, position) < ARCHIVE_WARN)
          return echec(archives::erreur_libarchive(disque.get(), ecriture_impossible));
      }
    }
    if (archive_write_finish_entry(disque.get()) < ARCHIVE_WARN)
      return echec(archives::erreur_libarchive(disque.get(), ecriture_impossible));
  }
  if (archive_write_close(disque.get()) != ARCHIVE_OK)
    return echec(archives::erreur_libarchive(disque.get(), ecriture_impossible));
  return {};
}

ResultatVide extraire_7zip(const fs::path& archive, const fs::path& dossier) {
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
  auto execution = lancer_binaire_dans(
      "7z", {"x", "-y", "-p", "-spd", "-snl-", "-bso0", "-bsp0", "-o.", "--", source.string()},
      destination);
  if (!execution.ok()) {
    const auto* e = std::get_if<Erreur::Echec>(&execution.erreur().genre);
    if (e && e->sortie.find("Wrong password") != std::string::npos)
      return echec(Erreur::non_pris_en_charge(utf8_avec_remplacement(archive.native()) +
                                              " est protégé par un mot de passe"));
    return echec(std::move(execution).erreur());
  }
  return retirer_non_ordinaires(dossier);
}

ResultatVide extraire_dans_dossier(const fs::path& archive, const fs::path& dossier,
                                   const HorlogeArchive& horloge) {
  const auto cle = extension_de(archive.native());
  if (cle == "rar") return extraire_7zip(archive, dossier);
  if (cle == "tar") return extraire_fichier_tar(archive, dossier);
  if (cle == "gz") return extraire_gzip(archive, dossier);
  if (cle == "zip") return extraire_zip(archive, dossier, horloge);
  return echec(Erreur::non_pris_en_charge("extraire " + utf8_avec_remplacement(archive.native())));
}

ResultatV<std::vector<fs::path>> extraire_archive(const std::vector<fs::path>& fichiers,
                                                  const RappelProgression& progression) {
  std::vector<fs::path> sorties;
  const auto nombre = static_cast<float>(fichiers.size());
  for (const auto& fichier : fichiers) {
    auto dossier = ESSAYER(creer_sortie_dossier(
        nom_sortie(fichier, "extractArchive"),
        [&fichier](const fs::path& cible) { return extraire_dans_dossier(fichier, cible); }));
    sorties.push_back(std::move(dossier.front()));
    if (progression) progression(static_cast<float>(sorties.size()) / nombre);
  }
  return sorties;
}

ResultatV<std::vector<fs::path>> convertir_archive(const fs::path& entree, std::string_view cible,
                                                   const HorlogeArchive& horloge) {
  if (cible != "gz" && cible != "zip" && cible != "tar")
    return echec(Erreur::non_pris_en_charge("archive vers " + std::string(cible)));
  DossierTravail travail = ESSAYER(creer_dossier_travail());
  ESSAYER_VIDE(extraire_dans_dossier(entree, travail.chemin(), horloge));
  return creer_sortie_convertie(entree, cible, [&](const fs::path& sortie) {
    return creer_archive(travail.chemin(), sortie, cible, horloge);
  });
}

}  // namespace vireol
