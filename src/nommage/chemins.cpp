/*
 * Derives names and text from paths. Only the special-file test reads the disk; the rest works on
 * the path's bytes, and the text forms add a UTF-8 check on top.
 */
#include "nommage/chemins.hpp"

#include <sys/stat.h>

namespace vireol {

std::optional<std::string> nom_fichier(const std::filesystem::path& chemin) {
  std::string nom = chemin.filename().native();
  if (nom.empty() || nom == "." || nom == "..") return std::nullopt;
  return nom;
}

std::optional<std::string> nom_en_texte(const std::filesystem::path& chemin) {
  auto nom = nom_fichier(chemin);
  if (!nom || !est_utf8(*nom)) return std::nullopt;
  return nom;
}

ResultatV<std::string> chemin_texte(const std::filesystem::path& chemin) {
  if (!est_utf8(chemin.native())) return echec(Erreur::non_pris_en_charge("chemin illisible"));
  return chemin.native();
}

bool est_special(const std::filesystem::path& chemin) {
  struct stat etat;
  // stat follows links, so a link to a FIFO counts as special, while a dangling link fails the
  // call and gives false.
  return ::stat(chemin.c_str(), &etat) == 0 && !S_ISREG(etat.st_mode) && !S_ISDIR(etat.st_mode);
}

ResultatVide refuser_special(const std::filesystem::path& chemin) {
  if (!est_special(chemin)) return {};
  return echec(Erreur::non_pris_en_charge(utf8_avec_remplacement(chemin.native()) +
                                          " n'est pas un fichier ordinaire"));
}

std::filesystem::path remplacer_nom(const std::filesystem::path& chemin, const std::string& nom) {
  // "/a/b/" has no file name and gives "/a/b/x", whereas "/a/b" gives "/a/x".
  if (!chemin.has_filename()) return chemin / nom;
  return chemin.parent_path() / nom;
}

}  // namespace vireol
