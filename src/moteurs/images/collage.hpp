// The collage: cells of the selected images drawn on one canvas, written as one JPEG beside the
// first selected file, in one ImageMagick run.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "binaires/progression.hpp"
#include "commun/erreur.hpp"
#include "moteurs/images/cadre_outils.hpp"
#include "nommage/contexte_tache.hpp"
#include "options/images.hpp"

namespace vireol {

// The size of a cell image, for fitted cells with corners (their rounding is drawn on the fitted
// size, which ImageMagick 6 cannot compute inside -draw).
using TailleImage = std::function<ResultatV<DimensionsImage>(const std::filesystem::path&)>;

// What follows the reading of a cell image so that it is composed in sRGB (conversion_srgb).
using ConversionImage =
    std::function<ResultatV<std::vector<std::string>>(const std::filesystem::path&)>;

ResultatV<std::vector<std::string>> arguments_collage(const std::filesystem::path& destination,
                                                      const options::OptionsCollage& options,
                                                      const TailleImage& taille,
                                                      const ConversionImage& conversion = {});

ResultatVide magick_collage(NumeroTache tache, const std::filesystem::path& destination,
                            const options::OptionsCollage& options,
                            const LanceurProgramme& lancer = lancer_binaire);

// createCollage: "<first stem> Collage.jpg" beside the first input.
ResultatV<std::vector<std::filesystem::path>> creer_collage(
    ContexteTache& tache, const std::vector<std::filesystem::path>& fichiers,
    const nlohmann::json& options, const RappelProgression& progression);

}  // namespace vireol
