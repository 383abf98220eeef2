// Helpers of the archive tests: running a program for its output, and archives with
// hand-made entries (names and kinds that no well-behaved tool writes).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "moteurs/archives/archives.hpp"

namespace vireol::tests {

// Standard output of a program run with an argument vector, and its exit status.
struct Sortie {
  int statut = 0;
  std::string texte;
};
Sortie capturer(const std::vector<std::string>& arguments);

// Lines of a text, without empty ones.
std::vector<std::string> lignes(const std::string& texte);

struct EntreeBrute {
  std::string nom;
  std::string contenu;
  uint32_t mode_unix = 0100644;  // S_IFLNK gives a link whose target is the content
  uint8_t systeme = 3;           // the host that made the entry: 3 Unix, 19 macOS
};
void ecrire_zip_brut(const std::filesystem::path& chemin, const std::vector<EntreeBrute>& entrees);

struct EntreeTar {
  std::string nom;
  std::string contenu;
  mode_t type = 0100000;  // S_IFREG, S_IFDIR, S_IFLNK (target = contenu), S_IFIFO...
  bool lien_dur = false;  // a hard link to contenu
};
void ecrire_tar_brut(const std::filesystem::path& chemin, const std::vector<EntreeTar>& entrees);

// An environment variable set for the lifetime of the object.
class VariableTemporaire {
 public:
  VariableTemporaire(const char* nom, const std::string& valeur);
  ~VariableTemporaire();

 private:
  const char* nom_;
  bool avait_;
  std::string ancienne_;
};

// A clock with a fixed offset and a fixed "now".
HorlogeArchive horloge_fixe(int64_t decalage, int64_t maintenant);

// Sets a file's modification time (seconds since 1970 UTC).
void dater(const std::filesystem::path& chemin, int64_t secondes);
int64_t date_de(const std::filesystem::path& chemin);

// The files and folders below a folder as sorted relative names ("d/" for folders).
std::vector<std::string> arbre(const std::filesystem::path& dossier);

}  // namespace vireol::tests
