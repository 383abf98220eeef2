/*
 * Makes a faster or slower copy of each media file with FFmpeg. For each input, changer_vitesse
 * settles the output name, runs FFmpeg towards a temporary path and then checks the length of the
 * result. The arguments carry one filter graph, which divides the picture's timestamps by the
 * speed and, when there is sound, passes it through a chain of tempo filters. The speed must be
 * positive and finite, since timestamps and durations are divided by it.
 */
#include "moteurs/media/vitesse.hpp"

#include <cmath>

#include "binaires/executer.hpp"
#include "catalogue/catalogue.hpp"
#include "nommage/noms.hpp"
#include "nommage/sortie.hpp"

namespace vireol {

namespace fs = std::filesystem;

std::string texte_vitesse(double vitesse) {
  std::string t = nombre_fixe(vitesse, 2);
  // Zeros are dropped only after a decimal point, so those of a whole number would stay. "1.50"
  // becomes "1.5", and "2.00" becomes "2." and then "2".
  if (t.find('.') != std::string::npos) {
    while (!t.empty() && t.back() == '0') t.pop_back();
    while (!t.empty() && t.back() == '.') t.pop_back();
  }
  for (char& c : t)
    if (c == '.') c = ',';
  return t;
}

std::vector<double> chaine_tempo(double vitesse) {
  std::vector<double> facteurs;
  // The negated test also catches NaN. Zero would never leave the second loop below, nor infinity
  // the first.
  if (!(vitesse > 0) || !std::isfinite(vitesse)) return facteurs;
  double s = vitesse;
  // Both loops stop at the bounds themselves: 4 gives 2 and 2, 3 gives 2 and 1.5, and 0.25 gives
  // 0.5 and 0.5.
  while (s > 2) {
    facteurs.push_back(2);
    s /= 2;
  }
  while (s < 0.5) {
    facteurs.push_back(0.5);
    s *= 2;
  }
  facteurs.push_back(s);
  return facteurs;
}

std::string filtre_tempo(double vitesse) {
  std::string f;
  // A speed of 3 gives "atempo=2.000000,atempo=1.500000".
  for (double facteur : chaine_tempo(vitesse)) {
    if (!f.empty()) f += ',';
    f += "atempo=" + nombre_fixe(facteur, 6);
  }
  return f;
}

std::string graphe_vitesse(double vitesse, uint32_t rang_video, bool son, const std::string& cadence) {
  // The retimed pictures are put back on the rate in the graph: left to "-r" alone, the last
  // picture was repeated past the end (a 3-s clip twice as fast lasted 1.6 s).
  std::string g = "[0:v:" + std::to_string(rang_video) + "]setpts=PTS/" + nombre_fixe(vitesse, 6) +
                  ",fps=" + cadence + ",scale=trunc(iw/2)*2:trunc(ih/2)*2[v]";
  // The sound starts with the picture first (a late one is preceded by silence): the tempo
  // filter keeps its first time as it is, which the picture's does not.
  if (son) g += ";[0:a]" + std::string(filtre_son_cale) + "," + filtre_tempo(vitesse) + "[a]";
  return g;
}

std::vector<std::string> arguments_vitesse(const fs::path& entree, double vitesse,
                                           const InfosMedia& infos, const std::string& extension,
                                           const fs::path& sortie) {
  // A rate that is not positive falls back to 25. The same text feeds the graph's fps filter and
  // "-r", so the two agree.
  const std::string cadence = nombre_fixe(infos.ips > 0 ? infos.ips : 25.0, 6);
  auto a = arguments_ffmpeg();
  a.insert(a.end(), {"-i", entree_ffmpeg(entree), "-filter_complex",
                     graphe_vitesse(vitesse, infos.rang_video, infos.audio, cadence), "-map", "[v]"});
  // The graph defines [a] under this same condition; mapping a label it lacks would make FFmpeg
  // fail.
  if (infos.audio) a.insert(a.end(), {"-map", "[a]"});
  a.insert(a.end(), {"-r", cadence});
  const auto codec = arguments_codec(extension, infos.canaux);
  a.insert(a.end(), codec.begin(), codec.end());
  a.push_back(sortie_ffmpeg(sortie));
  return a;
}

fs::path nom_vitesse(const fs::path& entree, double vitesse, const std::string& extension) {
  const std::string mot =
      std::string(IdOutil("changeVideoSpeed").fiche().libelle.suffixe) + ' ' + texte_vitesse(vitesse) + 'x';
  return entree.parent_path() / (nom_sans_extension(entree) + ' ' + mot + '.' + extension);
}

ResultatV<std::vector<fs::path>> changer_vitesse(ContexteTache& tache,
                                                 const std::vector<fs::path>& fichiers,
                                                 const RappelProgression& progression,
                                                 double vitesse) {
  return pour_chaque_media(
      tache.id(), fichiers, progression,
      [&](const fs::path& entree, const InfosMedia& infos,
          const RappelProgression& rappel) -> ResultatV<fs::path> {
        ESSAYER_VIDE(exiger_image(entree, infos));
        const std::string extension = ESSAYER(extension_requise(entree));
        const fs::path reserve = ESSAYER(nom_libre(nom_vitesse(entree, vitesse, extension), false));
        ESSAYER_VIDE(ecrire_sortie_media(
            tache, reserve, entree, [&](const fs::path& temporaire) -> ResultatVide {
              // Progress is measured against the output's length: 10 s at speed 2 makes 5 s, at
              // 0.5 it makes 20 s.
              ESSAYER(lancer_ffmpeg(
                  tache.id(), arguments_vitesse(entree, vitesse, infos, extension, temporaire),
                  portee_media({entree}, {temporaire}), duree_progression(infos.duree / vitesse),
                  rappel));
              // The check reads the temporary file, and its verdict becomes the callback's own
              // result.
              return verifier_duree_et_image(tache.id(), temporaire, infos.duree / vitesse,
                                             infos.duree_image / vitesse, tolerance_duree(infos),
                                             entree);
            }));
        return reserve;
      });
}

}  // namespace vireol
