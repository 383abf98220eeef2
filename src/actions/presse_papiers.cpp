/*
 * Turns file paths into the texts placed on the clipboard, then passes them to a port that does
 * the placing. Paths are made canonical first, so every form names the same resolved file.
 */
#include "actions/presse_papiers.hpp"

#include <climits>
#include <cstdlib>

#include "commun/pourcent.hpp"
#include "commun/utf8.hpp"

namespace vireol {

namespace fs = std::filesystem;

Erreur erreur_systeme(int numero) { return Erreur::io_errno(numero); }

fs::path chemin_canonique(const fs::path& chemin) {
  char resolu[PATH_MAX];
  if (::realpath(chemin.c_str(), resolu) == nullptr) return chemin;
  return fs::path(resolu);
}

std::string sys_canonicalize(const fs::path& chemin) {
  return utf8_avec_remplacement(chemin_canonique(chemin).native());
}

std::string uri_fichier(const fs::path& chemin) {
  return "file://" + encoder_pourcent(chemin.native(), "/");
}

ContenuFichiers contenu_copie(const std::vector<fs::path>& fichiers) {
  ContenuFichiers c;
  c.copie_gnome = "copy";
  for (size_t i = 0; i < fichiers.size(); ++i) {
    const fs::path canonique = chemin_canonique(fichiers[i]);
    // Built from the raw bytes, so a name that is not valid UTF-8 still leads to its file; only
    // the plain text form has bytes replaced.
    const std::string uri = uri_fichier(canonique);
    c.uri_list += uri + "\r\n";
    // The line break goes before each URI, so none follows the last one, unlike in uri_list.
    c.copie_gnome += "\n" + uri;
    if (i > 0) c.texte += "\n";
    c.texte += utf8_avec_remplacement(canonique.native());
  }
  return c;
}

std::string texte_chemins(const std::vector<fs::path>& fichiers) {
  std::string texte;
  for (size_t i = 0; i < fichiers.size(); ++i) {
    if (i > 0) texte += "\n";
    texte += sys_canonicalize(fichiers[i]);
  }
  return texte;
}

ResultatVide copier_fichiers(const PressePapiers& port, const std::vector<fs::path>& fichiers) {
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun fichier à copier"));
  return port.poser_fichiers(contenu_copie(fichiers));
}

ResultatVide copier_chemins(const PressePapiers& port, const std::vector<fs::path>& fichiers) {
  return copier_texte(port, texte_chemins(fichiers));
}

ResultatVide copier_texte(const PressePapiers& port, const std::string& texte) {
  return port.poser_texte(texte);
}

}  // namespace vireol
