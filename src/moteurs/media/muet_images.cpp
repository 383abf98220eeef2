#include <algorithm>
#include <cmath>

#include "binaires/executer.hpp"
#include "commun/decouper.hpp"
#include "moteurs/media/commun.hpp"
#include "moteurs/media/outils.hpp"
#include "nommage/contexte_tache.hpp"
#include "options/media.hpp"

namespace vireol {

namespace fs = std::filesystem;

std::vector<std::string> arguments_retirer_son(const fs::path& entree, const fs::path& sortie) {
  auto a = arguments_ffmpeg();
  a.insert(a.end(), {"-i", entree_ffmpeg(entree), "-map", "0:v", "-c", "copy", "-an",
                     sortie_ffmpeg(sortie)});
  return a;
}

ResultatV<CheminsMedia> retirer_son(ContexteTache& tache, const CheminsMedia& fichiers,
                                    const RappelProgression& progression) {
  return pour_chaque_media(
      tache.id(), fichiers, progression,
      [&tache](const fs::path& entree, const InfosMedia& infos,
               const RappelProgression& rappel) -> ResultatV<fs::path> {
        ESSAYER_VIDE(exiger_image(entree, infos));
        const std::string extension = ESSAYER(extension_requise(entree));
        return produire_sortie(
            tache, entree, "muteVideo", extension, [&](const fs::path& temporaire) -> ResultatVide {
              ESSAYER(lancer_ffmpeg(tache.id(), arguments_retirer_son(entree, temporaire),
                                    portee_media({entree}, {temporaire}),
                                    duree_progression(infos.duree), rappel));
              // The copy lasts as long as the source's picture (a sound may outlast it).
              const double image = duree_ecrite(tache.id(), entree, "video").value_or(infos.duree);
              return verifier_duree(tache.id(), temporaire, image, tolerance_duree(infos), entree);
            });
      });
}

std::vector<std::string> arguments_image_video(const fs::path& entree, double moment,
                                               uint32_t rang_video, const fs::path& sortie) {
  auto a = arguments_ffmpeg();
  // "-update 1": one picture, never a numbered sequence (a "%d" in a name would start one).
  a.insert(a.end(), {"-ss", nombre_fixe(moment, 6), "-i", entree_ffmpeg(entree), "-map",
                     "0:v:" + std::to_string(rang_video), "-frames:v", "1", "-update", "1",
                     sortie_ffmpeg(sortie)});
  return a;
}

std::optional<double> instant_derniere_image(NumeroTache tache, const fs::path& entree,
                                             uint32_t rang_video, double duree) {
  // The last ten seconds are enough: FFprobe starts at the key frame before them.
  const double debut = std::max(duree - 10.0, 0.0);
  auto capture =
      lancer_binaire(tache, "ffprobe",
                     {"-v", "error", "-select_streams", "v:" + std::to_string(rang_video),
                      "-read_intervals", nombre_fixe(debut, 6) + "%", "-show_entries",
                      "packet=pts_time", "-of", "csv=p=0", entree_ffmpeg(entree)},
                     portee_media({entree}));
  if (!capture.ok()) return std::nullopt;
  std::optional<double> dernier;
  for (const auto& ligne : decouper_chaine(capture.valeur().sortie_standard, '\n')) {
    // Packets come in decoding order: the last picture is the latest time, not the last line.
    auto t = lire_decimal(ligne);
    if (t && std::isfinite(*t) && (!dernier || *t > *dernier)) dernier = t;
  }
  return dernier;
}

double dernier_moment_image(const InfosMedia& infos, std::optional<double> derniere_image) {
  const double trame = infos.ips > 0 ? 1.0 / infos.ips : 0.04;
  double dernier = infos.duree - trame;
  if (derniere_image) {
    // A seek lands on the first picture at or after the moment, and the time FFprobe writes is
    // rounded: a little before the last picture's time still finds it.
    const double avant = *derniere_image - std::min(0.001, trame / 2);
    dernier = infos.duree > 0 ? std::min(dernier, avant) : avant;
  }
  return std::max(dernier, 0.0);
}

ResultatV<CheminsMedia> enregistrer_images(ContexteTache& tache, const CheminsMedia& fichiers,
                                           const nlohmann::json& options,
                                           const RappelProgression& progression) {
  const auto choix = ESSAYER(options::decoder_options_images_video(options));
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun fichier"));
  if (choix.temps.empty()) return echec(Erreur::non_pris_en_charge("aucune image choisie"));
  const auto& entree = fichiers.front();
  const InfosMedia infos = ESSAYER(sonder_source(tache.id(), entree));
  ESSAYER_VIDE(exiger_image(entree, infos));
  const double dernier = dernier_moment_image(
      infos, instant_derniere_image(tache.id(), entree, infos.rang_video, infos.duree));
  CheminsMedia sorties;
  const size_t m = choix.temps.size();
  for (size_t k = 0; k < m; ++k) {
    double t = choix.temps[k];
    // NaN cannot come from JSON; below 0 and beyond the last frame are brought back.
    t = std::clamp(t, 0.0, dernier);
    sorties.push_back(ESSAYER(produire_sortie(
        tache, entree, "videoSnapshots", "png", [&](const fs::path& temporaire) -> ResultatVide {
          ESSAYER(lancer_ffmpeg(tache.id(),
                                arguments_image_video(entree, t, infos.rang_video, temporaire),
                                portee_media({entree}, {temporaire}), 0, [](float) {}));
          return verifier_image(tache.id(), temporaire, entree);
        })));
    if (progression) progression(static_cast<float>(k + 1) / static_cast<float>(m));
  }
  return sorties;
}

}  // namespace vireol
