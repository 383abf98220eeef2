// Helpers shared by the archive writer and reader.
#pragma once

#include <locale.h>
#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <filesystem>

#include "commun/descripteur.hpp"
#include "commun/erreur.hpp"

struct archive;

namespace vireol::archives {

// Size of the buffers that archive files and entry contents go through.
inline constexpr size_t taille_tampon = 8192;

// Within its lifetime, the calling thread's character type is UTF-8, so that libarchive
// takes and gives names as the UTF-8 bytes they are on disk, whatever the process locale.
class LocaleUtf8 {
 public:
  LocaleUtf8();
  ~LocaleUtf8();
  LocaleUtf8(const LocaleUtf8&) = delete;
  LocaleUtf8& operator=(const LocaleUtf8&) = delete;

 private:
  locale_t locale_;
  locale_t precedente_ = nullptr;
};

// A libarchive failure: the system error behind it when there is one, otherwise our
// own text for the kind of data being read or written.
Erreur erreur_libarchive(struct archive* a, const std::string& texte);

// minizip's stream functions over a FILE the caller opened: the "file name" that minizip
// hands to the open function is that FILE, which minizip then owns and closes.
zlib_filefunc64_def fonctions_flux();

// A name made only of separators and "." components ("./", "."): the extraction folder itself,
// which exists already.
bool nomme_le_dossier(std::string_view nom, std::string_view separateurs);

// A zip entry's raw name as UTF-8: as it is when flagged as UTF-8 or valid UTF-8 (broken units
// replaced), otherwise read as code page 437.
std::string nom_entree_texte(const std::string& brut, uLong drapeaux);

// The Unix mode a zip entry records (made on Unix or OS X); none from another system.
std::optional<uint32_t> mode_unix(const unz_file_info64& info);

}  // namespace vireol::archives

namespace vireol::archives {

// The permission bits an entry is extracted with: its own (no set-id or sticky bit), a folder
// always open to its owner; without a recorded mode (an archive made on another system), a
// file's or a folder's default, which the output's final modes narrow to the user's umask and
// the archive's own mode.
mode_t mode_entree(std::optional<uint32_t> mode, bool dossier);

ResultatVide donner_mode_fichier(int fd, mode_t mode);
ResultatVide donner_mode_dossier(const std::filesystem::path& dossier, mode_t mode);

// The items of a folder that the test accepts (below it too when the iterator recurses,
// links never followed), read in full before anything is removed; then each is removed
// with all it holds.
template <typename Iterateur, typename Test>
ResultatVide retirer_elements(const std::filesystem::path& dossier, Test&& accepte) {
  std::error_code ec;
  std::vector<std::filesystem::path> elements;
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
    std::filesystem::remove_all(element, ec);
    if (ec) return echec(Erreur::io(ec));
  }
  return {};
}

// Everything the folder holds, removed.
inline ResultatVide vider_dossier(const std::filesystem::path& dossier) {
  return retirer_elements<std::filesystem::directory_iterator>(
      dossier, [](std::filesystem::file_status) { return true; });
}

}  // namespace vireol::archives

namespace vireol {

// What one extraction has written so far, against its limits (LimitesExtraction, archives.hpp).
class BudgetExtraction {
 public:
  BudgetExtraction(uint64_t taille_archive, std::optional<uint64_t> libre, uint64_t rapport,
                   uint64_t minimum);
  // Before anything is written: the content the archive announces.
  ResultatVide annonce(uint64_t total) const;
  // As bytes are written.
  ResultatVide ecrire(uint64_t octets);
  // What was written is gone: the count starts again.
  void recommencer() { ecrits_ = 0; }

 private:
  ResultatVide verifier(uint64_t total, const char* issue) const;
  uint64_t plafond_rapport_;
  uint64_t rapport_;
  std::optional<uint64_t> libre_;
  uint64_t ecrits_ = 0;
};

}  // namespace vireol
