/*
 * Splits a text at a character and replaces substrings, each in one pass from left to right.
 */
#include "commun/decouper.hpp"

namespace vireol {

std::vector<std::string> decouper_chaine(std::string_view texte, char separateur) {
  std::vector<std::string> morceaux;
  for (;;) {
    auto fin = texte.find(separateur);
    // Without a separator left, this takes the whole rest: "a;;b" gives "a", "", "b".
    morceaux.emplace_back(texte.substr(0, fin));
    if (fin == std::string_view::npos) return morceaux;
    texte.remove_prefix(fin + 1);
  }
}

std::string remplacer_tout(std::string_view texte, std::string_view de, std::string_view vers) {
  // An empty `de` would match at every position without advancing.
  if (de.empty()) return std::string(texte);
  std::string sortie;
  size_t debut = 0;
  for (size_t p; (p = texte.find(de, debut)) != std::string_view::npos; debut = p + de.size())
    sortie.append(texte, debut, p - debut).append(vers);
  sortie.append(texte, debut);
  return sortie;
}

}  // namespace vireol
