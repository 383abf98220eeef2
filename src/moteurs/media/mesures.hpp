// The measurements behind the audio and video tool windows: waveform peaks, the span of sound,
// loudness, a light proxy of a video for the page's player, and still frames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binaires/progression.hpp"
#include "commun/erreur.hpp"
#include "moteurs/media/commun.hpp"

namespace vireol {

// --- Peaks ---

// The absolute values of the little-endian 32-bit floats in the bytes (a last partial group of
// 1 to 3 bytes is dropped).
std::vector<float> echantillons_absolus(std::string_view octets);

// With S samples of c interleaved channels and P points: N = S / c frames; point i covers the
// frames [N·i/P, max(N·(i+1)/P, s+1)) cut at N, and is the largest sample there (NaN skipped,
// from 0), capped at 1; an empty range gives 0.
std::vector<float> pics_par_point(const std::vector<float>& echantillons, uint64_t canaux,
                                  uint64_t points);

// The same peaks folded as FFmpeg's output arrives, in bounded memory: the largest sample of
// each block of frames, the block growing twofold whenever `budget` blocks are held. While the
// file has at most `budget` frames, the peaks equal pics_par_point's exactly.
class PicsEnFlux {
 public:
  explicit PicsEnFlux(uint64_t canaux, size_t budget = size_t(1) << 20);
  void recevoir(std::string_view morceau);
  std::vector<float> pics(uint64_t points) const;
  uint64_t trames() const { return trames_; }

 private:
  void echantillon(float valeur);
  uint64_t canaux_;
  size_t budget_;
  std::vector<float> blocs_;
  uint64_t taille_bloc_ = 1;
  float bloc_ = 0;
  uint64_t trames_bloc_ = 0;
  float trame_ = 0;
  uint64_t echantillons_trame_ = 0;
  uint64_t trames_ = 0;
  unsigned char reste_[4] = {};
  size_t n_reste_ = 0;
};

// The FFmpeg arguments of the peaks (exposed for tests).
std::vector<std::string> arguments_pics(const std::filesystem::path& chemin,
                                        std::optional<uint32_t> canal);

// The bytes FFmpeg writes for the peaks of `secondes` of sound over `canaux` channels (32-bit
// samples at 8000 Hz).
double octets_pics_attendus(double secondes, uint64_t canaux);

// The source whose sound is measured, refused as the runs refuse it (sonder_source; exiger_son).
ResultatV<InfosMedia> sonder_son(NumeroTache tache, const std::filesystem::path& chemin);

// `points` peaks of the first audio stream, through channel `canal` when given. `progression`
// follows the decoding (the bytes read against those expected for the measured duration;
// nothing when the duration is unknown). The file is probed with sonder_son first, unless its
// probe `infos` is given.
ResultatV<std::vector<float>> mesurer_pics(NumeroTache tache, const std::filesystem::path& chemin,
                                           uint64_t points, std::optional<uint32_t> canal,
                                           const RappelProgression& progression = {});
ResultatV<std::vector<float>> mesurer_pics(NumeroTache tache, const std::filesystem::path& chemin,
                                           const InfosMedia& infos, uint64_t points,
                                           std::optional<uint32_t> canal,
                                           const RappelProgression& progression = {});

// --- Span of sound ---

struct BornesSon {
  double debut = 0;
  double fin = 0;
};

// The audio filter of the span of sound between d and e.
std::string filtre_bornes(double debut, double fin);

// The span of sound read from silencedetect's report over the range [d, e] (times in the report
// count from d).
BornesSon lire_bornes(std::string_view erreur_standard, double debut, double fin);

// The first and last instants of sound between `debut` and `fin` (the end of the file's packets
// when none, or when later). The file is probed with sonder_son first, unless its probe `infos`
// is given.
ResultatV<BornesSon> detecter_bornes(NumeroTache tache, const std::filesystem::path& chemin,
                                     double debut, std::optional<double> fin);
ResultatV<BornesSon> detecter_bornes(NumeroTache tache, const std::filesystem::path& chemin,
                                     const InfosMedia& infos, double debut,
                                     std::optional<double> fin);

// --- Loudness ---

// As loudnorm measures it; minus infinity for a member missing or unreadable.
struct MesureSonie {
  double input_i = 0;
  double input_lra = 0;
  double input_tp = 0;
  double input_thresh = 0;
};

// Reads the last JSON block of loudnorm's report; Echec "mesure de sonie illisible" (code 0)
// when there is none.
ResultatV<MesureSonie> lire_sonie(std::string_view erreur_standard);

// The loudness of the file's first audio stream. Measured once per version of the file (path,
// inode, size, modification time) among the last ones asked: a request made while the same is
// being measured waits for that measurement; a failed one is measured anew.
ResultatV<MesureSonie> mesurer_sonie(NumeroTache tache, const std::filesystem::path& chemin);

// --- Proxy ---

// The proxy's name: FNV-1a 64 over the path's bytes, then the size and the modification time in
// nanoseconds, each as 8 little-endian bytes; 16 lower-case hexadecimal digits.
std::string nom_proxy(std::string_view chemin, uint64_t taille, int64_t modification_ns);

// The proxies' folder: "$XDG_CACHE_HOME/vireol/vireol-proxy" (else "$HOME/.cache/…"), private.
ResultatV<std::filesystem::path> dossier_proxys();

// A playable MP4 of the video at most 360 pixels high, made once per version of the file and
// reused afterwards. Each request writes a temporary of its own, put in place only complete.
// `progression` follows the encoding (FFmpeg's written time against the probed duration); a
// proxy already made reports nothing.
ResultatV<std::filesystem::path> proxy_de(NumeroTache tache, const std::filesystem::path& chemin,
                                          const RappelProgression& progression = {});

// --- Frame grab ---

// One frame at `temps` seconds (0 when absent) as "vireol-apercu-<pid>-<n>.png" in the folder of
// the window `fenetre` that shows it, n drawn from `numero` (the next one when that name exists).
// Io "aucune sortie produite" when FFmpeg wrote no picture (a time past the end); nothing is left
// then.
ResultatV<std::string> saisir_image(NumeroTache tache, const std::filesystem::path& chemin,
                                    std::optional<double> temps,
                                    const std::function<uint64_t()>& numero,
                                    std::string_view fenetre);

}  // namespace vireol
