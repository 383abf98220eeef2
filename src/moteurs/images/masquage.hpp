// The redact tool: rectangles of one picture hidden under a flat colour or a pixelated blur, in
// one ImageMagick run. The output keeps none of the input's metadata (EXIF and its thumbnail,
// XMP, IPTC, comments, text chunks), which could show what the masks hide; only its colour
// profile is kept.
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

// The pixels a zone covers in a w by h picture: [x0, x1) by [y0, y1); none when empty.
struct RectangleEntier {
  uint32_t x0 = 0;
  uint32_t y0 = 0;
  uint32_t x1 = 0;
  uint32_t y1 = 0;
  bool operator==(const RectangleEntier&) const = default;
};
std::optional<RectangleEntier> rectangle_entier(const options::Zone& zone, uint32_t w, uint32_t h);

// The arguments of the masks, in zone order, for a w by h sRGB picture and a checked colour.
std::vector<std::string> arguments_masques(const std::vector<options::Zone>& zones,
                                           options::StyleMasque style, const std::string& couleur,
                                           uint32_t w, uint32_t h);

// The reading (lecture_srgb's arguments), masks… "-strip" ["-profile" "<icc>"] "<out>".
std::vector<std::string> arguments_masquage(const std::vector<std::string>& lecture,
                                            const std::vector<std::string>& masques,
                                            const std::optional<std::filesystem::path>& profil,
                                            const std::filesystem::path& destination);

// The worker: the picture is masked in sRGB (a CMYK "-draw" would leave the black channel, where
// the hidden part stays readable, and HEIC's YCbCr would take the colour as Y, Cb and Cr). The
// input's ICC profile, when its pixels keep the space it describes, is saved in a work folder
// for the run and put back on the stripped output.
ResultatVide magick_masquer(NumeroTache tache, const std::filesystem::path& entree,
                            const std::filesystem::path& destination,
                            const options::OptionsMasquageImage& options,
                            const LanceurProgramme& lancer = lancer_binaire);

// redactImage: "<stem> Masqué.<ext>" beside the first input.
ResultatV<std::vector<std::filesystem::path>> masquer_image(
    ContexteTache& tache, const std::vector<std::filesystem::path>& fichiers,
    const nlohmann::json& options, const RappelProgression& progression);

}  // namespace vireol
