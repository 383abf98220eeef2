// Helpers shared by the archive writer and reader.
#pragma once

#include <locale.h>
#include <minizip/ioapi.h>
#include <unistd.h>

#include <string>
#include <utility>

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

}  // namespace vireol::archives

namespace vireol {

// Unpacks the tar stream of an opened libarchive reader into the folder: regular files
// and folders only, names cleaned by chemin_tar_sur, modification times restored.
ResultatVide extraire_tar(struct archive* lecteur, const std::filesystem::path& dossier);

}  // namespace vireol
