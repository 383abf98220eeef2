// The audio tools: trimming, bleeping ranges, channels, loudness normalisation. The filters, pan
// expressions and argument vectors are plain functions of their inputs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "binaires/progression.hpp"
#include "commun/erreur.hpp"
#include "moteurs/media/mesures.hpp"
#include "nommage/contexte_tache.hpp"
#include "options/media.hpp"

namespace vireol {

using CheminsAudio = std::vector<std::filesystem::path>;

// --- trimAudio ---

// "atrim=start=<d>:end=<f>,asetpts=PTS-STARTPTS", six decimals. The argument vectors below take
// the source's channel count, `canaux` (more than two are downmixed for the WMA encoder).
std::string filtre_coupe(double debut, double fin);
std::vector<std::string> arguments_couper_audio(const std::filesystem::path& entree,
                                                const std::string& extension,
                                                std::optional<uint32_t> pochette,
                                                const std::string& filtre,
                                                const std::filesystem::path& sortie,
                                                uint32_t canaux = 0);
// "<stem> Coupé.<ext>" per input: the range [debut, fin] (fin absent: the end of the file),
// narrowed to its sound with `silences`.
ResultatV<CheminsAudio> couper_audio(ContexteTache& tache, const CheminsAudio& fichiers,
                                     const nlohmann::json& options,
                                     const RappelProgression& progression);

// --- redactAudio ---

// 1 while t lies in one of the ranges: "gt(between(t,a,b)+…,0)"; empty when none is usable
// (both ends finite, start before end).
std::string expression_bip(const std::vector<options::Plage>& plages);
// The graph that puts the tone in place of the sound within the ranges, mono for one channel,
// stereo otherwise.
std::string graphe_bip(const std::string& expression, double frequence, uint32_t canaux);
// The cover arguments of arguments_pochette, the kept cover encoded anew (PNG stays PNG, any
// other codec becomes JPEG) rather than copied with what its file says of its maker.
std::vector<std::string> arguments_pochette_neuve(std::string_view extension,
                                                  std::optional<uint32_t> pochette,
                                                  std::string_view codec);
// Nothing of the source beside the sound and the cover's picture: no tags, no chapters.
std::vector<std::string> arguments_biper(const std::filesystem::path& entree,
                                         const std::string& graphe, const std::string& extension,
                                         std::optional<uint32_t> pochette,
                                         const std::filesystem::path& sortie,
                                         std::string_view codec_pochette = {});
ResultatV<CheminsAudio> biper_audio(ContexteTache& tache, const CheminsAudio& fichiers,
                                    const nlohmann::json& options,
                                    const RappelProgression& progression);

// --- audioChannels ---

// The pan expression for the output layout, the two volumes (clamped into [0, 2]) and the
// source's channel count; four decimals.
std::string expression_pan(options::Sortie sortie, double gauche, double droite, uint32_t canaux);
std::vector<std::string> arguments_canaux(const std::filesystem::path& entree,
                                          const std::string& extension,
                                          std::optional<uint32_t> pochette,
                                          const std::string& pan,
                                          const std::filesystem::path& sortie);
ResultatV<CheminsAudio> canaux_audio(ContexteTache& tache, const CheminsAudio& fichiers,
                                     const nlohmann::json& options,
                                     const RappelProgression& progression);

// --- normalizeAudio ---

// The second pass's filter: the targets and the measure, each measured value brought into the
// range loudnorm accepts; six decimals.
std::string filtre_normalisation(double sonie, double plage, double crete, const MesureSonie& m);
// A sound under three seconds: FFmpeg 5.1's loudnorm takes a path of its own for it, and where
// the peak limit binds it applies (limit − peak) as a linear factor, so a short, peaky sound (a
// notification, one spoken word) came out quieter. Such a sound gets the plain gain that path
// means: "volume=<G>dB", G the gain to the target loudness, held so that the measured true
// peak reaches the limit at most.
std::string filtre_gain_court(double sonie, double crete, const MesureSonie& m);
std::vector<std::string> arguments_normaliser(const std::filesystem::path& entree,
                                              const std::string& extension,
                                              std::optional<uint32_t> pochette,
                                              const std::string& filtre,
                                              const std::string& echantillonnage,
                                              const std::filesystem::path& sortie,
                                              uint32_t canaux = 0);
ResultatV<CheminsAudio> normaliser_audio(ContexteTache& tache, const CheminsAudio& fichiers,
                                         const RappelProgression& progression, double sonie,
                                         double plage, double crete);

}  // namespace vireol
