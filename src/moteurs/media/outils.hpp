// The audio and video tools run by the tool dispatcher: one entry per tool, given the files, the
// request's options where the tool has some, and the job's progress.
#pragma once

#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "binaires/progression.hpp"
#include "commun/erreur.hpp"
#include "moteurs/media/commun.hpp"
#include "nommage/contexte_tache.hpp"

namespace vireol {

using CheminsMedia = std::vector<std::filesystem::path>;

// muteVideo: a copy of each video without its sound, "<stem> Muet.<ext>" beside it; the video
// streams are copied as they are.
ResultatV<CheminsMedia> retirer_son(ContexteTache& tache, const CheminsMedia& fichiers,
                                    const RappelProgression& progression);

// The FFmpeg arguments of one muted copy.
std::vector<std::string> arguments_retirer_son(const std::filesystem::path& entree,
                                               const std::filesystem::path& sortie);

// videoSnapshots: one PNG "<stem> Image.png" per moment of `temps`, of the first file only.
ResultatV<CheminsMedia> enregistrer_images(ContexteTache& tache, const CheminsMedia& fichiers,
                                           const nlohmann::json& options,
                                           const RappelProgression& progression);

// The time of the last picture of the video stream of that rank, read by FFprobe from the
// stream's last packets (a sound that outlasts the picture makes the file longer than it); none
// when FFprobe cannot tell.
std::optional<double> instant_derniere_image(NumeroTache tache, const std::filesystem::path& entree,
                                             uint32_t rang_video, double duree);

// The last moment a picture can be taken at: the file's duration less one frame, and no later
// than just before the last picture's time when it is known; never below 0.
double dernier_moment_image(const InfosMedia& infos, std::optional<double> derniere_image);

// The FFmpeg arguments of one picture at `moment` seconds of the video stream of that rank.
std::vector<std::string> arguments_image_video(const std::filesystem::path& entree, double moment,
                                               uint32_t rang_video,
                                               const std::filesystem::path& sortie);

}  // namespace vireol
