// Stand-ins of required ports that do nothing: a window that does not exist, no monitor, no job
// run, nothing shown nor revealed. The records themselves have no defaults (a forgotten wiring
// is named when it is handed over); a test takes these and sets over them what it realises.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/hors_tache.hpp"
#include "glisser/lancement.hpp"
#include "glisser/pastille.hpp"
#include "glisser/placement.hpp"

namespace vireol::tests {

inline PortsPlacement placement_inerte() {
  PortsPlacement p;
  p.existe = [](std::string_view) { return false; };
  p.deplacer = [](std::string_view, int32_t, int32_t) {};
  p.montrer = [](std::string_view) {};
  p.cacher = [](std::string_view) {};
  p.echelle = [](std::string_view) { return std::optional<double>{}; };
  p.hauteur = [](std::string_view) { return std::optional<double>{}; };
  p.moniteur_en = [](int32_t, int32_t) { return std::optional<MoniteurPhysique>{}; };
  p.moniteur_principal = [] { return std::optional<MoniteurPhysique>{}; };
  p.mettre_a_jour_flou = [](const EtatRoue&, double) {};
  return p;
}

// Jobs refused as unsupported, the reveal answering no window.
inline PortsPastille pastille_inerte() {
  PortsPastille p;
  p.emetteur.fenetre = [](const std::string&, const std::string&, const nlohmann::ordered_json&) {
    return true;
  };
  p.placer_pastille = [](int32_t, int32_t) {};
  p.cacher_pastille = [] {};
  p.tirer_tache = [] { return hors_tache; };
  p.convertir = [](NumeroTache, const std::vector<std::string>&, const std::string&) {
    return SortiesTache(echec(Erreur::non_pris_en_charge("convertir")));
  };
  p.executer_outil = [](NumeroTache, const std::string& id, const std::vector<std::string>&,
                        const nlohmann::json&) {
    return SortiesTache(echec(Erreur::non_pris_en_charge(id)));
  };
  p.selectionner_dans_explorateur = [](const std::string&) { return ResultatV<size_t>(size_t{0}); };
  return p;
}

inline PortsLancement lancement_inerte() {
  PortsLancement p;
  p.pastille = pastille_inerte();
  p.ouvrir_outil_en_fond = [](const std::string&, const std::vector<std::string>&, int32_t,
                              int32_t) {};
  p.lancer_action_en_fond = [](const std::string&, const std::vector<std::string>&, int32_t,
                               int32_t) {};
  return p;
}

}  // namespace vireol::tests
