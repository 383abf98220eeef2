// TEMPORAIRE: stands for the page engine's words until it lands.
#pragma once
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
namespace vireol {
struct Mot {
  std::string texte;
  double gauche = 0, haut = 0, droite = 0, bas = 0;
};
using Ligne = std::vector<Mot>;
inline std::vector<Ligne> grouper_lignes(const std::vector<Mot>& page) {
  std::vector<Mot> mots;
  for (const auto& m : page) if (m.texte.find_first_not_of(" \t\r\n") != std::string::npos) mots.push_back(m);
  std::stable_sort(mots.begin(), mots.end(), [](const Mot& a, const Mot& b) { return (a.haut + a.bas) < (b.haut + b.bas); });
  std::vector<Ligne> lignes;
  for (const auto& m : mots) {
    if (!lignes.empty()) {
      const Mot& f = lignes.back()[0];
      double ha = m.bas - m.haut, hb = f.bas - f.haut;
      double h = std::isnan(ha) ? hb : std::isnan(hb) ? ha : std::min(ha, hb);
      if (h / 2 > std::abs((m.haut + m.bas) / 2 - (f.haut + f.bas) / 2)) { lignes.back().push_back(m); continue; }
    }
    lignes.push_back({m});
  }
  for (auto& l : lignes) std::stable_sort(l.begin(), l.end(), [](const Mot& a, const Mot& b) { return a.gauche < b.gauche; });
  return lignes;
}
}  // namespace vireol
