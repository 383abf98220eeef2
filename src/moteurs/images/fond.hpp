// The frame tool: one picture laid on a larger background (colour, gradient with a glow, the
// picture blurred, or another picture) with a margin, rounded corners, a drop shadow and an
// optional canvas ratio, in one ImageMagick run.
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
#include "options/cadre.hpp"

namespace vireol {

// The canvas and the picture's place on it.
struct GeometrieFond {
  uint32_t largeur = 0;  // CW
  uint32_t hauteur = 0;  // CH
  uint32_t x = 0;        // ox
  uint32_t y = 0;        // oy
  bool operator==(const GeometrieFond&) const = default;
};

// The canvas for a w by h picture with the margin and the ratio ("auto", "" or "<a>:<b>");
// NonPrisEnCharge "ratio <text>" for a ratio that does not read.
ResultatV<GeometrieFond> geometrie_fond(uint32_t largeur, uint32_t hauteur, double marge,
                                        const std::string& ratio);

// A background picture's reader: its ImageMagick coder prefix from its first bytes ("png:",
// "jpeg:"...), or none for anything that is not one of the raster formats accepted.
std::optional<std::string> codeur_raster(const std::vector<uint8_t>& debut);

// The arguments for a w by h input; `source_fond` is the background picture as ImageMagick
// must read it (coder prefix and path) for the "image" background. `conversion` and
// `conversion_fond` (as conversion_srgb gives them) follow each reading of the input and of the
// background picture, so that everything is composed in sRGB.
ResultatV<std::vector<std::string>> arguments_fond(
    const std::filesystem::path& entree, const std::filesystem::path& destination,
    const options::OptionsCadre& options, uint32_t largeur, uint32_t hauteur,
    const std::optional<std::string>& source_fond, const std::vector<std::string>& conversion = {},
    const std::vector<std::string>& conversion_fond = {});

// The worker: a picture sent as data is written as "fond.img" in a work folder for the run.
ResultatVide magick_fond(NumeroTache tache, const std::filesystem::path& entree,
                         const std::filesystem::path& destination,
                         const options::OptionsCadre& options,
                         const LanceurProgramme& lancer = lancer_binaire);

// frameImage: "<stem> Fond.<ext>" beside the first input.
ResultatV<std::vector<std::filesystem::path>> ajouter_fond(
    ContexteTache& tache, const std::vector<std::filesystem::path>& fichiers,
    const nlohmann::json& options, const RappelProgression& progression);

// The shortest decimal form of a number ("800", "22.5").
std::string nombre_magick(double x);

}  // namespace vireol
