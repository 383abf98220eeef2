// Reading the text that Poppler's programs print: blanks, trimmed values, lines.
#pragma once

#include <string_view>

namespace vireol::lecture {

inline bool blanc(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline std::string_view rogner(std::string_view t) {
  while (!t.empty() && blanc(t.front())) t.remove_prefix(1);
  while (!t.empty() && blanc(t.back())) t.remove_suffix(1);
  return t;
}

// Calls `f` with each line (line feed; a carriage return before it removed).
template <typename F>
void lignes(std::string_view texte, F&& f) {
  while (!texte.empty()) {
    auto fin = texte.find('\n');
    std::string_view ligne = texte.substr(0, fin);
    texte.remove_prefix(fin == std::string_view::npos ? texte.size() : fin + 1);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    f(ligne);
  }
}

}  // namespace vireol::lecture
