// Converting an audio or video file to another audio or video format with FFmpeg.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binaires/progression.hpp"
#include "commun/erreur.hpp"
#include "moteurs/media/commun.hpp"
#include "nommage/contexte_tache.hpp"

namespace vireol {

// Probes the input, refuses an audio-only target for a file without sound (" n'a pas de son")
// and a picture target for a file without picture (" n'a pas d'image"), then writes
// "<stem>.<cible>" beside the input. Returns the one output.
ResultatV<std::vector<std::filesystem::path>> convertir_media(ContexteTache& tache,
                                                              const std::filesystem::path& entree,
                                                              std::string_view cible,
                                                              const RappelProgression& progression);

// flac, opus, aiff, mp3, m4a, wav, ogg, wma; every other target carries a picture.
bool cible_audio_seule(std::string_view cible);

// The constant rate an animated GIF is put on in a video: its period divides every delay (the
// delays' greatest common divisor, at least 10 ms: 100 frames per second at most), so each
// picture starts at its own time and lasts its whole delay, the last one's included.
struct CadenceGif {
  uint64_t periode_ms = 0;
  uint64_t images = 0;  // the frames of the video: the delays' sum over the period
  double duree = 0;     // the delays' sum, in seconds
};
// The delays of the pictures of a GIF's video stream of that rank, in milliseconds, as FFprobe
// reads them (it gives its own delay to a picture with none); empty when it cannot.
std::vector<uint64_t> delais_gif(NumeroTache tache, const std::filesystem::path& entree,
                                 uint32_t rang_video);
// None without a delay.
std::optional<CadenceGif> cadence_gif(const std::vector<uint64_t>& delais);

// The FFmpeg arguments of one conversion run (before the runner's progress arguments).
// copie_flux asks for the stream copy that an mkv target tries first; `gif` is the rate a GIF
// source is put on.
std::vector<std::string> arguments_conversion(const std::filesystem::path& entree,
                                              std::string_view cible, const InfosMedia& infos,
                                              const std::filesystem::path& sortie,
                                              bool copie_flux = false,
                                              const std::optional<CadenceGif>& gif = std::nullopt);

// Writes the converted file at `sortie` (the writer handed to the converted-output writer) and
// checks it: the source's length, and each picture of a GIF. An mkv target is first copied
// stream for stream (a GIF never is), and re-encoded when the copy fails or falls short.
ResultatVide ffmpeg_convertir(NumeroTache tache, const std::filesystem::path& entree,
                              std::string_view cible, const InfosMedia& infos,
                              const RappelProgression& progression,
                              const std::filesystem::path& sortie);

}  // namespace vireol
