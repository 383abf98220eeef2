// The two places where work is chosen: a tool by its id, a conversion by the family
// of its source.
#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "outils/entrees.hpp"

namespace vireol {

// Runs one tool on the files with its options, as a part of the job `tache` (its outputs opened
// to others no more than the files are); returns what it produced. A tool that fails keeps
// nothing: the outputs it had already written for earlier files are removed.
ResultatV<Chemins> appliquer_outil(ContexteTache& tache, std::string_view id,
                                   const Chemins& fichiers, const nlohmann::json& options,
                                   const RappelProgression& progression,
                                   const EntreesOutils& entrees = entrees_outils());

// Converts one file to a target the catalogue offers for its format, as a part of the job
// `tache` (its outputs opened to others no more than the file is).
ResultatV<Chemins> convertir_fichier(ContexteTache& tache, const std::filesystem::path& entree,
                                     std::string_view cible, const RappelProgression& progression,
                                     const EntreesOutils& entrees = entrees_outils());

// "vitesse <v> hors de 0,25 à 4", <v> in plain decimal notation.
std::string texte_vitesse_hors_bornes(double vitesse);

}  // namespace vireol
