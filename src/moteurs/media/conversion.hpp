// Converting an audio or video file to another audio or video format with FFmpeg.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "binaires/progression.hpp"
#include "commun/erreur.hpp"
#include "moteurs/media/commun.hpp"

namespace vireol {

// Probes the input, refuses an audio-only target for a file without sound (" n'a pas de son")
// and a picture target for a file without picture (" n'a pas d'image"), then writes
// "<stem>.<cible>" beside the input. Returns the one output.
ResultatV<std::vector<std::filesystem::path>> convertir_media(const std::filesystem::path& entree,
                                                              std::string_view cible,
                                                              const RappelProgression& progression);

// flac, opus, aiff, mp3, m4a, wav, ogg, wma; every other target carries a picture.
bool cible_audio_seule(std::string_view cible);

// The FFmpeg arguments of one conversion run (before the runner's progress arguments).
// copie_flux asks for the stream copy that an mkv target tries first.
std::vector<std::string> arguments_conversion(const std::filesystem::path& entree,
                                              std::string_view cible, const InfosMedia& infos,
                                              const std::filesystem::path& sortie,
                                              bool copie_flux = false);

// Writes the converted file at `sortie` (the writer handed to the converted-output writer).
// An mkv target is first copied stream for stream, and re-encoded when the copy fails.
ResultatVide ffmpeg_convertir(const std::filesystem::path& entree, std::string_view cible,
                              const InfosMedia& infos, const RappelProgression& progression,
                              const std::filesystem::path& sortie);

}  // namespace vireol
