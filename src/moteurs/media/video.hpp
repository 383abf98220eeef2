// The video tools that cut, crop, hide and join: trimVideo, splitVideo, cropVideo, redactVideo,
// joinVideos. Argument vectors and filter graphs are plain functions of their inputs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "binaires/progression.hpp"
#include "commun/erreur.hpp"
#include "moteurs/media/commun.hpp"
#include "nommage/contexte_tache.hpp"
#include "options/media.hpp"

namespace vireol {

using CheminsVideo = std::vector<std::filesystem::path>;

// --- trimVideo and splitVideo ---

// The part [a, b] of the input, re-encoded: "-ss" a before the input, "-t" b − a, the chosen video
// stream and, with sound, the first audio stream (of `canaux` channels); six decimals.
std::vector<std::string> arguments_extrait(const std::filesystem::path& entree,
                                           const std::filesystem::path& sortie,
                                           const std::string& extension, double a, double b,
                                           bool son, uint32_t rang_video, uint32_t canaux = 0);
// Writes that part and checks that it lasts b − a.
ResultatVide ffmpeg_extrait(NumeroTache tache, const std::filesystem::path& entree,
                            const std::filesystem::path& sortie, const std::string& extension,
                            double a, double b, const InfosMedia& infos,
                            const RappelProgression& progression);

ResultatV<CheminsVideo> couper_video(ContexteTache& tache, const CheminsVideo& fichiers,
                                     const nlohmann::json& options,
                                     const RappelProgression& progression);

// The cut times of splitVideo: 0, then the kept points (or the equal parts), then D. `parts` is
// first bounded by the number of frames (⌊D × ips⌋, or ⌊D ÷ 0.05⌋ when the rate is unknown).
std::vector<double> liste_coupes(const std::vector<double>& points, std::optional<uint32_t> parts,
                                 double duree, double ips);
// The inner cuts moved to the start of the picture nearest them, pictures following each other
// every 1/ips s from `debut_image` (nothing moves when the rate is unknown); a cut that then meets
// the one before it, or the end, goes. A cut within a picture's time gave that picture to both
// clips, FFmpeg showing it again at the next clip's start.
std::vector<double> caler_coupes(std::vector<double> coupes, double debut_image, double ips);
// The clips' stem: the input's name without its last extension, "clip" when it is not UTF-8.
std::string radical_clip(const std::filesystem::path& entree);
ResultatV<CheminsVideo> decouper_video(ContexteTache& tache, const CheminsVideo& fichiers,
                                       const nlohmann::json& options,
                                       const RappelProgression& progression);

// --- cropVideo ---

struct RectangleRognage {
  uint32_t x = 0, y = 0, largeur = 0, hauteur = 0;
  bool operator==(const RectangleRognage&) const = default;
};
RectangleRognage rectangle_rognage(const options::OptionsRognageVideo& o, uint32_t largeur,
                                   uint32_t hauteur);
std::vector<std::string> arguments_rogner(const std::filesystem::path& entree,
                                          const RectangleRognage& r, const std::string& extension,
                                          uint32_t rang_video, const std::filesystem::path& sortie);
ResultatV<CheminsVideo> rogner_video(ContexteTache& tache, const CheminsVideo& fichiers,
                                     const nlohmann::json& options,
                                     const RappelProgression& progression);

// --- redactVideo ---

struct ZoneBornee {
  uint32_t x = 0, y = 0, largeur = 0, hauteur = 0;
  std::string activation;
  bool operator==(const ZoneBornee&) const = default;
};
std::vector<ZoneBornee> borner_zones(const std::vector<options::ZoneVideo>& zones, uint32_t largeur,
                                     uint32_t hauteur);
std::vector<std::string> textes_drawbox(const std::vector<ZoneBornee>& zones,
                                        const std::string& couleur);
// The blur radius of a zone: min(⌊min(w, h) ÷ 4⌋ − 1, 20), 1 under 8 pixels.
uint32_t rayon_flou(uint32_t largeur, uint32_t hauteur);
ResultatV<std::string> graphe_masquage(const options::OptionsMasquageVideo& o, uint32_t largeur,
                                       uint32_t hauteur, uint32_t rang_video = 0);
std::vector<std::string> arguments_masquer(const std::filesystem::path& entree,
                                           const std::string& graphe, const std::string& extension,
                                           const std::filesystem::path& sortie);
ResultatV<CheminsVideo> masquer_video(ContexteTache& tache, const CheminsVideo& fichiers,
                                      const nlohmann::json& options,
                                      const RappelProgression& progression);

// --- joinVideos ---

ResultatV<std::vector<InfosMedia>> sonder_tous(NumeroTache tache, const CheminsVideo& fichiers);
std::string graphe_assemblage(const std::vector<InfosMedia>& infos);
std::vector<std::string> arguments_assembler(const CheminsVideo& fichiers, const std::string& graphe,
                                             const std::filesystem::path& sortie);
ResultatV<CheminsVideo> assembler_videos(ContexteTache& tache, const CheminsVideo& fichiers,
                                         const RappelProgression& progression);

}  // namespace vireol
