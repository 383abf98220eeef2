// Launches from the wheel that run off the wheel's thread: a tool window, or an action. A
// failure shows on the badge at the launch position under the tool's or action's name; a
// success shows nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commandes/services.hpp"
#include "commun/resultat_pastille.hpp"

namespace vireol {

struct LancementFond {
  ServicesCommandes services;
  std::string id;                     // tool id or action id, as the wheel gave it
  std::vector<std::string> fichiers;  // the launch's paths, in order
  int32_t x = 0;                      // where the badge appears
  int32_t y = 0;
  // Shows a finished outcome on the badge at a screen position. Never fails.
  std::function<void(int32_t x, int32_t y, const ResultatPastille&)> montrer_pastille;
};

// Thread bodies: open the tool window through `ouvrir_outil` (an id that names no tool is
// refused there, as a page's request is), run the action through `executer_action`.
void ouvrir_outil_en_fond(LancementFond lancement);
void lancer_action_en_fond(LancementFond lancement);

}  // namespace vireol
