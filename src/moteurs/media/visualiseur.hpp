// audioToVideo: "<stem> Visualiseur.mp4", the sound over a moving waveform, a chosen picture or
// a still picture of the whole waveform, in a landscape, portrait or square frame. Graphs and
// argument vectors are plain functions of their inputs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "binaires/progression.hpp"
#include "commun/erreur.hpp"
#include "nommage/contexte_tache.hpp"
#include "options/enumerations.hpp"

namespace vireol {

// The frame W × H and the waveform band's height B (two fifths of H, even).
struct CadreVisuel {
  uint32_t largeur = 0;
  uint32_t hauteur = 0;
  uint32_t bande = 0;
  bool operator==(const CadreVisuel&) const = default;
};
CadreVisuel cadre_visuel(options::Forme forme);

// The moving waveform: the sound resampled to 30 × W first, so that the waveform draws exactly
// 30 pictures a second, in a centred band of a black frame.
std::string graphe_onde(const CadreVisuel& c);
// The still picture of the whole waveform, W × B.
std::string graphe_onde_fixe(const CadreVisuel& c);
// A picture fitted whole into W × H on black.
std::string graphe_image_fixe(uint32_t largeur, uint32_t hauteur);

std::vector<std::string> arguments_onde(const std::filesystem::path& entree, const CadreVisuel& c,
                                        const std::filesystem::path& sortie);
std::vector<std::string> arguments_onde_fixe(const std::filesystem::path& entree,
                                             const CadreVisuel& c, const std::filesystem::path& png);
// The picture is read as one file whatever its name ("%d" included), looped at 30 pictures a
// second; "-t" bounds the video when the duration is known, else "-shortest".
std::vector<std::string> arguments_image_fixe(const std::filesystem::path& image,
                                              const std::filesystem::path& son,
                                              const std::filesystem::path& sortie, uint32_t largeur,
                                              uint32_t hauteur, double duree);

ResultatVide encoder_image_fixe(NumeroTache tache, const std::filesystem::path& image,
                                const std::filesystem::path& son,
                                const std::filesystem::path& sortie, uint32_t largeur,
                                uint32_t hauteur, double duree,
                                const RappelProgression& progression);

// True for the pictures FFmpeg cannot loop as a still (gif, avif, heic, heif): they are first
// turned into a PNG.
bool image_a_convertir(const std::filesystem::path& image);

ResultatV<std::vector<std::filesystem::path>> visualiser_audio(
    ContexteTache& tache, const std::vector<std::filesystem::path>& fichiers,
    const nlohmann::json& options, const RappelProgression& progression);

}  // namespace vireol
