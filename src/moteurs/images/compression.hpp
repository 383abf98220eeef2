// Compressing images: one output per input in its own format (SVG gives PNG), with an optional
// target size reached by lowering the quality or the palette, then the size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "binaires/progression.hpp"
#include "commun/erreur.hpp"
#include "moteurs/images/conversion.hpp"
#include "nommage/contexte_tache.hpp"
#include "options/compression.hpp"

namespace vireol {

// The parameters of one ImageMagick pass.
struct ParametresPasse {
  bool palette = false;    // an indexed PNG
  uint32_t couleurs = 256;  // palette size
  double echelle = 1;       // 1 = full size
  uint32_t qualite = 85;
  bool operator==(const ParametresPasse&) const = default;
};

// The target size of one input: `octets`, else the input's size less `reduction` percent
// (clamped to 0..99), else none.
std::optional<uint64_t> cible_compression(const options::OptionsCompressionImage& options,
                                          uint64_t taille_entree);

// The arguments of one pass writing `destination` (its extension chooses the encoder).
std::vector<std::string> arguments_compression(const std::filesystem::path& entree,
                                               const std::filesystem::path& destination,
                                               const options::OptionsCompressionImage& options,
                                               const ParametresPasse& passe);

ResultatVide magick_compresser(NumeroTache tache, const std::filesystem::path& entree,
                               const std::filesystem::path& destination,
                               const options::OptionsCompressionImage& options,
                               const ParametresPasse& passe,
                               const LanceurProgramme& lancer = lancer_binaire);

// Writes one output through the passes, each of which writes it and answers its size in bytes
// (the largest value when unreadable). For the extension "heic" every pass is a full-colour
// picture measured as HEIC, and only the size is searched.
using PasseCompression = std::function<ResultatV<uint64_t>(const ParametresPasse&)>;
ResultatVide chercher_compression(std::string_view extension, options::Prereglage prereglage,
                                  std::optional<uint64_t> cible, const PasseCompression& passe);

// The worker of one image: passes written onto `destination` (for "heic", drawn as PNG and
// encoded as HEIC in a work folder, the last HEIC moved onto `destination`).
ResultatVide compresser_une_image(NumeroTache tache, const std::filesystem::path& entree,
                                  const std::filesystem::path& destination,
                                  const options::OptionsCompressionImage& options,
                                  std::optional<uint64_t> cible,
                                  const ProgrammesImage& programmes = {});

// The compress tool's image group: "<stem> Compressé.<ext>" beside each input.
ResultatV<std::vector<std::filesystem::path>> compresser_images(
    ContexteTache& tache, const std::vector<std::filesystem::path>& fichiers,
    const nlohmann::json& options, const RappelProgression& progression);

}  // namespace vireol
