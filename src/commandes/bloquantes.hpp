// The bodies of the eight measurement commands of the tool pages (peaks, loudness, bounds of
// the sound, video proxy, still frame, zones, PDF thumbnails, metadata) and the JSON form of
// their replies; the command frame decodes their arguments and runs them on the blocking pool.
// The measurements themselves come from a table that the media, image, PDF and metadata work
// fill at start-up; an entry left empty answers NonPrisEnCharge with the command's name.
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
#include "commun/metadonnees.hpp"
#include "options/images.hpp"

namespace vireol {

// Integrated loudness (LUFS), loudness range (LU), true peak (dBTP), as measured.
struct Sonie {
  double integre = 0;
  double plage = 0;
  double crete = 0;
};

// Start and end of the sound, in seconds.
struct Bornes {
  double debut = 0;
  double fin = 0;
};

// The measurements behind the commands; each runs on a thread of the blocking pool for the job
// `tache` (its programs belong to that job).
struct MesuresBloquantes {
  using Chemin = std::filesystem::path;
  // `points` peaks from 0 to 1 of the first audio stream (through channel `canal` when given);
  // the decoding reports its progress to the callback.
  std::function<ResultatV<std::vector<float>>(
      NumeroTache tache, const Chemin&, std::uint64_t points, std::optional<std::uint32_t> canal,
      const RappelProgression&)>
      pics_audio;
  std::function<ResultatV<Sonie>(NumeroTache tache, const Chemin&)> sonie_audio;
  // The sound between `debut` and `fin` (the end of the file when none).
  std::function<ResultatV<Bornes>(NumeroTache tache, const Chemin&, double debut,
                                  std::optional<double> fin)>
      bornes_son;
  // The proxy's encoding reports its progress to the callback.
  std::function<ResultatV<Chemin>(NumeroTache tache, const Chemin&, const RappelProgression&)>
      proxy_video;
  // One frame as a PNG file in the folder of the window `fenetre` (at `temps` seconds when
  // given).
  std::function<ResultatV<std::string>(NumeroTache tache, const Chemin&,
                                       std::optional<double> temps, const std::string& fenetre)>
      apercu_image;
  std::function<ResultatV<std::vector<options::Zone>>(NumeroTache tache, const Chemin&,
                                                      const std::string& genre)>
      detecter_zones;
  // The page images of the PDF at `points_par_pouce` in the folder of the window `fenetre`,
  // sorted; the pages written are reported to the callback.
  std::function<ResultatV<std::vector<Chemin>>(
      NumeroTache tache, const Chemin&, std::uint32_t points_par_pouce,
      const std::string& fenetre, const RappelProgression&)>
      vignettes_pdf;
  std::function<ResultatV<std::vector<GroupeMetadonnees>>(NumeroTache tache, const Chemin&)>
      lire_metadonnees;
};

// The bodies of the eight commands, run on the blocking pool once the command frame has decoded
// their arguments. Each reaches its measurement in the table `mesures` and gives the reply
// value, or the measurement's Erreur. `tache` is the job that runs them (NonPrisEnCharge with the
// command's name when the entry is empty).
ResultatV<nlohmann::ordered_json> pics_audio(const MesuresBloquantes& mesures, NumeroTache tache,
                                             const std::string& fichier, std::uint64_t points,
                                             std::optional<std::uint32_t> canal,
                                             const RappelProgression& progression = {});
// The null rule applies (encoder_sonie).
ResultatV<nlohmann::ordered_json> sonie_audio(const MesuresBloquantes& mesures, NumeroTache tache,
                                              const std::string& fichier);
// Over the whole file: from 0, without an end.
ResultatV<nlohmann::ordered_json> bornes_son(const MesuresBloquantes& mesures, NumeroTache tache,
                                             const std::string& fichier);
ResultatV<nlohmann::ordered_json> proxy_video(const MesuresBloquantes& mesures, NumeroTache tache,
                                              const std::string& fichier,
                                              const RappelProgression& progression = {});
// The frame goes into the folder of the window `fenetre`.
ResultatV<nlohmann::ordered_json> apercu_image(const MesuresBloquantes& mesures,
                                               NumeroTache tache, const std::string& fichier,
                                               std::optional<double> temps,
                                               const std::string& fenetre);
ResultatV<nlohmann::ordered_json> detecter_zones(const MesuresBloquantes& mesures,
                                                 NumeroTache tache, const std::string& fichier,
                                                 const std::string& genre);
// At 40 dots per inch, into the folder of the window `fenetre`.
ResultatV<nlohmann::ordered_json> vignettes_pdf(const MesuresBloquantes& mesures,
                                                NumeroTache tache, const std::string& fichier,
                                                const std::string& fenetre,
                                                const RappelProgression& progression = {});
ResultatV<nlohmann::ordered_json> lire_metadonnees(const MesuresBloquantes& mesures,
                                                   NumeroTache tache, const std::string& fichier);

// Reply forms.
// {"integre", "plage", "crete"}: a non-finite integrated loudness makes all three null; otherwise
// each non-finite value alone is null.
nlohmann::ordered_json encoder_sonie(const Sonie& s);
nlohmann::ordered_json encoder_bornes(const Bornes& b);
// Each peak in the shortest form that reads back as the same 32-bit float.
nlohmann::ordered_json encoder_pics(const std::vector<float>& pics);
nlohmann::ordered_json encoder_zones(const std::vector<options::Zone>& zones);
nlohmann::ordered_json encoder_metadonnees(const std::vector<GroupeMetadonnees>& groupes);

}  // namespace vireol
