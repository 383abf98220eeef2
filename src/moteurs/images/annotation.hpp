// The annotate tool: the layer drawn in the window, stretched to the picture and laid over it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "binaires/progression.hpp"
#include "commun/erreur.hpp"
#include "moteurs/images/conversion.hpp"
#include "nommage/contexte_tache.hpp"

namespace vireol {

// "<in>[0]" "-auto-orient" [sRGB conversion] "(" "png:<layer>" "-resize" "<W>x<H>!" ")"
// "-compose" "Over" "-composite" "<out>"; `conversion` as conversion_srgb gives it.
std::vector<std::string> arguments_annotation(const std::filesystem::path& entree,
                                              const std::filesystem::path& calque,
                                              const std::filesystem::path& destination,
                                              uint32_t largeur, uint32_t hauteur,
                                              const std::vector<std::string>& conversion = {});

// The worker: the layer is written as "calque.png" in a work folder for the run.
ResultatVide magick_annoter(NumeroTache tache, const std::filesystem::path& entree,
                            const std::filesystem::path& destination,
                            const std::vector<uint8_t>& calque,
                            const LanceurProgramme& lancer = lancer_binaire);

// annotateImage: "<stem> Annoté.png" beside the first input.
ResultatV<std::vector<std::filesystem::path>> annoter_image(
    ContexteTache& tache, const std::vector<std::filesystem::path>& fichiers,
    const nlohmann::json& options, const RappelProgression& progression);

}  // namespace vireol
