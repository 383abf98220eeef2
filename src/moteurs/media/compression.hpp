// compress for audio and video files: a smaller copy "<stem> Compressé.<ext>" of each input.
// Sound goes to FLAC (flac and wav inputs) or to a lower bit rate in its own format; video is
// re-encoded with x264 at constant quality, or in two passes when a size is aimed at. Rates,
// filters and argument vectors are plain functions of their inputs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "binaires/progression.hpp"
#include "commun/erreur.hpp"
#include "moteurs/media/commun.hpp"
#include "nommage/contexte_tache.hpp"
#include "options/compression.hpp"

namespace vireol {

using CheminsCompression = std::vector<std::filesystem::path>;

// --- rates ---

// The size aimed at in bytes: `octets`, else (1 − r ÷ 100) × taille truncated, r brought into
// [1, 99]; none when neither is given.
std::optional<double> taille_visee(const options::OptionsCompressionMedia& o, uint64_t taille);

// The lossy audio rate in kbit/s: the wanted rate (the target's, or 128 / 64 by preset) kept
// under nine tenths of the input's average rate, then within [24, 320], rounded (halves away
// from zero).
uint32_t debit_audio(const options::OptionsCompressionMedia& o, double duree, uint64_t taille);

// The two rates of a two-pass video, in kbit/s: the picture's (at least 50) and the sound's
// (0 without sound, 64 under a total of 400, else 128).
struct DebitsVideo {
  uint32_t video = 0;
  uint32_t audio = 0;
  bool operator==(const DebitsVideo&) const = default;
};
DebitsVideo debits_video(double octets_vises, double duree, bool son);

// "<rate>k", the rate in its shortest decimal form.
std::string texte_debit(uint32_t kbits);

// --- audio ---

// "libmp3lame", "libvorbis", "wmav2", "libopus", else "aac".
std::string_view encodeur_audio(std::string_view extension);
std::vector<std::string> arguments_flac(const std::filesystem::path& entree, const InfosMedia& infos,
                                        options::Prereglage prereglage,
                                        const std::filesystem::path& sortie);
std::vector<std::string> arguments_compresser_audio(const std::filesystem::path& entree,
                                                    std::string_view extension, uint32_t kbits,
                                                    const std::filesystem::path& sortie);

// --- video ---

// The scale stages: "scale=-2:<h>," in front of the even-size scale when the wanted height is
// below the source's (at least 2).
std::string filtre_echelle(std::optional<uint32_t> hauteur, uint32_t hauteur_source);

// The pieces every video command line of one file shares.
struct PiecesVideo {
  std::vector<std::string> cartes;     // "-map" of the picture, and of the sound when there is one
  std::vector<std::string> fixes;      // x264, preset, pixel format, "-vf" and the scale
  std::vector<std::string> conteneur;  // "-movflags" "+faststart" except for mkv
};
PiecesVideo pieces_video(const options::OptionsCompressionMedia& o, const InfosMedia& infos,
                         std::string_view extension);

std::vector<std::string> arguments_qualite_constante(const std::filesystem::path& entree,
                                                     const PiecesVideo& p,
                                                     options::Prereglage prereglage,
                                                     const std::filesystem::path& sortie);
// Pass 1 (analysis, no output file) and pass 2 (the output), with the pass-log base.
std::vector<std::string> arguments_passe_1(const std::filesystem::path& entree,
                                           const InfosMedia& infos, const PiecesVideo& p,
                                           const DebitsVideo& d,
                                           const std::filesystem::path& journal);
std::vector<std::string> arguments_passe_2(const std::filesystem::path& entree, const PiecesVideo& p,
                                           const DebitsVideo& d,
                                           const std::filesystem::path& journal,
                                           const std::filesystem::path& sortie);

// --- workers, each writing the temporary output it is given ---

ResultatVide ffmpeg_flac(NumeroTache tache, const std::filesystem::path& entree,
                         const InfosMedia& infos, options::Prereglage prereglage,
                         const RappelProgression& progression, const std::filesystem::path& sortie);
ResultatVide ffmpeg_compresser_audio(NumeroTache tache, const std::filesystem::path& entree,
                                     std::string_view extension, uint32_t kbits,
                                     const InfosMedia& infos, const RappelProgression& progression,
                                     const std::filesystem::path& sortie);
// Constant quality without a target; otherwise two passes whose log lives in a private work
// folder removed on every path. Progress rises 0 → 0.5 in pass 1 and 0.5 → 1 in pass 2.
ResultatVide ffmpeg_compresser_video(NumeroTache tache, const options::OptionsCompressionMedia& o,
                                     const InfosMedia& infos, const std::filesystem::path& entree,
                                     const PiecesVideo& pieces,
                                     const RappelProgression& progression,
                                     const std::filesystem::path& sortie);

// The extension of a compressed sound: a FLAC or WAV input stays lossless (FLAC) unless a size
// is asked for (`octets` or `reduction`), which only a lossy MP3 can meet; other inputs keep
// their extension.
std::string extension_compression_audio(const std::string& extension,
                                        const options::OptionsCompressionMedia& o, uint64_t taille);

// The largest standard MP3 rate (8 to 320 kbit/s) not above the rate; 8 below that.
uint32_t debit_mp3_standard(uint32_t kbits);

// --- entries ---
// Every output that keeps its input's format is never larger than the input: when the encoder
// makes it larger, it holds a copy of the input's bytes instead.

ResultatV<std::filesystem::path> compresser_audio(ContexteTache& tache,
                                                  const std::filesystem::path& entree,
                                                  const std::string& extension,
                                                  const InfosMedia& infos,
                                                  const options::OptionsCompressionMedia& o,
                                                  const RappelProgression& progression);
ResultatV<std::filesystem::path> compresser_video(ContexteTache& tache,
                                                  const std::filesystem::path& entree,
                                                  const std::string& extension,
                                                  const InfosMedia& infos,
                                                  const options::OptionsCompressionMedia& o,
                                                  const RappelProgression& progression);
ResultatV<CheminsCompression> compresser_media(ContexteTache& tache,
                                               const CheminsCompression& fichiers,
                                               const RappelProgression& progression,
                                               const options::OptionsCompressionMedia& o);

}  // namespace vireol
