// The edit tool: a colour look given as a Hald colour table, clarity, grain and noise reduction,
// in one ImageMagick run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "binaires/progression.hpp"
#include "commun/erreur.hpp"
#include "moteurs/images/conversion.hpp"
#include "nommage/contexte_tache.hpp"
#include "options/images.hpp"

namespace vireol {

// The arguments for a W by H picture; `lut` is the colour table's file when there is one.
std::vector<std::string> arguments_retouche(const std::filesystem::path& entree,
                                            const std::filesystem::path& destination,
                                            const options::OptionsRetouche& options, uint32_t largeur,
                                            uint32_t hauteur,
                                            const std::optional<std::filesystem::path>& lut,
                                            const std::vector<std::string>& conversion = {});

// The worker: the table, when given, is written as "lut.png" in a work folder for the run.
ResultatVide magick_retoucher(NumeroTache tache, const std::filesystem::path& entree,
                              const std::filesystem::path& destination,
                              const options::OptionsRetouche& options,
                              const std::optional<std::vector<uint8_t>>& lut,
                              const LanceurProgramme& lancer = lancer_binaire);

// editImage: "<stem> Retouché.<ext>" beside the first input.
ResultatV<std::vector<std::filesystem::path>> retoucher_image(
    ContexteTache& tache, const std::vector<std::filesystem::path>& fichiers,
    const nlohmann::json& options, const RappelProgression& progression);

}  // namespace vireol
