// Zip and tar headers read the way the extraction reads them: each entry's name made a path below
// the destination, its mode and time, and its content inflated (up to a bound, so that a small
// input that inflates to gigabytes stays quick). Nothing is written to disk.
#include <archive.h>
#include <archive_entry.h>
#include <minizip/unzip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "moteurs/archives/archives.hpp"
#include "moteurs/archives/interne.hpp"

namespace {

constexpr size_t lecture_max = 1 << 20;

void verifier_chemin(const std::optional<std::string>& chemin) {
  // A path it keeps stays below the destination.
  if (chemin &&
      (chemin->empty() || chemin->front() == '/' || *chemin == ".." || chemin->starts_with("../") ||
       chemin->find("/../") != std::string::npos || chemin->ends_with("/..")))
    __builtin_trap();
}

void lire_zip(const uint8_t* donnees, size_t taille) {
  FILE* flux = ::fmemopen(const_cast<uint8_t*>(donnees), taille, "rb");
  if (flux == nullptr) return;
  zlib_filefunc64_def fonctions = vireol::archives::fonctions_flux();
  unzFile z = unzOpen2_64(flux, &fonctions);  // owns the stream from here, even on failure
  if (z == nullptr) return;
  std::string tampon(vireol::archives::taille_tampon, '\0');
  size_t lus_en_tout = 0;
  for (int r = unzGoToFirstFile(z); r == UNZ_OK; r = unzGoToNextFile(z)) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    std::string brut(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(z, &info, brut.data(), static_cast<uLong>(brut.size() + 1), nullptr,
                                0, nullptr, 0) != UNZ_OK)
      break;
    const std::string nom = vireol::archives::nom_entree_texte(brut, info.flag);
    verifier_chemin(vireol::chemin_zip_sur(nom));
    vireol::archives::nomme_le_dossier(nom, "/\\");
    vireol::archives::mode_unix(info);
    vireol::secondes_depuis_dos(static_cast<uint32_t>(info.dosDate));
    if (unzOpenCurrentFile(z) != UNZ_OK) continue;
    for (int n;
         lus_en_tout < lecture_max &&
         (n = unzReadCurrentFile(z, tampon.data(), static_cast<unsigned>(tampon.size()))) > 0;)
      lus_en_tout += static_cast<size_t>(n);
    unzCloseCurrentFile(z);
  }
  unzClose(z);
}

void lire_tar(const uint8_t* donnees, size_t taille) {
  std::unique_ptr<struct archive, int (*)(struct archive*)> a(archive_read_new(),
                                                              archive_read_free);
  archive_read_support_format_tar(a.get());
  archive_read_support_format_empty(a.get());
  archive_read_support_filter_gzip(a.get());
  if (archive_read_open_memory(a.get(), donnees, taille) != ARCHIVE_OK) return;
  const vireol::archives::LocaleUtf8 locale;
  std::string tampon(vireol::archives::taille_tampon, '\0');
  size_t lus_en_tout = 0;
  struct archive_entry* entree;
  for (int r;
       (r = archive_read_next_header(a.get(), &entree)) != ARCHIVE_EOF && r >= ARCHIVE_WARN;) {
    if (const char* nom = archive_entry_pathname(entree)) {
      verifier_chemin(vireol::chemin_tar_sur(nom));
      vireol::archives::nomme_le_dossier(nom, "/");
    }
    la_ssize_t n;
    while (lus_en_tout < lecture_max &&
           (n = archive_read_data(a.get(), tampon.data(), tampon.size())) > 0)
      lus_en_tout += static_cast<size_t>(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, size_t taille) {
  lire_zip(donnees, taille);
  lire_tar(donnees, taille);
  return 0;
}
