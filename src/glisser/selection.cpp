#include "glisser/selection.hpp"

#include <sys/stat.h>

#include "glisser/depot.hpp"

namespace vireol {

namespace {

// Some file managers end what they put on the clipboard with a NUL byte, as a C string: it
// belongs to no line.
std::string_view sans_nul_final(std::string_view texte) {
  while (!texte.empty() && texte.back() == '\0') texte.remove_suffix(1);
  return texte;
}

}  // namespace

std::vector<std::string> fichiers_liste_uri(std::string_view texte,
                                            const std::function<bool(const std::string&)>& existe) {
  texte = sans_nul_final(texte);
  std::vector<std::string> fichiers;
  while (!texte.empty()) {
    size_t fin = texte.find('\n');
    std::string_view ligne = texte.substr(0, fin);
    texte = fin == std::string_view::npos ? std::string_view{} : texte.substr(fin + 1);
    // Each line alone: one item the list reader refuses leaves the others readable.
    auto chemins = lire_liste_uri(ligne);
    if (!chemins) continue;
    for (auto& c : *chemins)
      if (existe(c)) fichiers.push_back(std::move(c));
  }
  return fichiers;
}

std::optional<std::vector<std::string>> fichiers_copies(
    std::string_view texte, const std::function<bool(const std::string&)>& existe) {
  texte = sans_nul_final(texte);
  size_t fin = texte.find('\n');
  std::string_view premiere = texte.substr(0, fin);
  if (!premiere.empty() && premiere.back() == '\r') premiere.remove_suffix(1);
  if (premiere != "copy" && premiere != "cut") return std::nullopt;
  if (fin == std::string_view::npos) return std::vector<std::string>{};
  return fichiers_liste_uri(texte.substr(fin + 1), existe);
}

bool chemin_present(const std::string& chemin) {
  struct stat s;
  return ::stat(chemin.c_str(), &s) == 0;
}

}  // namespace vireol
