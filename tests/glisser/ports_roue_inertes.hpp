// Wheel-thread ports that do nothing: cursor at 0, 0, button up, no drag, empty selection,
// nothing shown, sent or launched. A test sets over them what it realises.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "glisser/fil_roue.hpp"

namespace vireol::tests {

inline PortsRoue ports_roue_inertes() {
  using L = std::vector<std::string>;
  PortsRoue p;
  p.curseur = [] { return PointEcran{}; };
  p.bouton_principal = [] { return false; };
  p.fichiers_glisses = [] { return std::optional<L>{}; };
  p.selection_explorateur = [] { return ResultatV<L>(L{}); };
  p.montrer_roue = [](const EtatRoue&, int32_t, int32_t) { return std::optional<PlacementRoue>{}; };
  p.cacher_roue = [](const EtatRoue&) {};
  p.mettre_a_jour_flou = [](const EtatRoue&, double) {};
  p.emetteur.fenetre = [](const std::string&, const std::string&, const nlohmann::ordered_json&) {
    return true;
  };
  p.lancer = [](const Lancement&, int32_t, int32_t, uint64_t) {};
  p.montrer_pastille = [](int32_t, int32_t, const ResultatPastille&) {};
  return p;
}

}  // namespace vireol::tests
