#include "commun/decouper.hpp"

namespace vireol {

std::vector<std::string> decouper_chaine(std::string_view texte, char separateur) {
  std::vector<std::string> morceaux;
  for (;;) {
    auto fin = texte.find(separateur);
    morceaux.emplace_back(texte.substr(0, fin));
    if (fin == std::string_view::npos) return morceaux;
    texte.remove_prefix(fin + 1);
  }
}

}  // namespace vireol
