/*
 * Lays a PNG layer over a picture in one ImageMagick run. annoter_image decodes the options and
 * the layer, then gives creer_sortie_image a worker that calls magick_annoter. That function
 * gathers the picture's size and colours, puts the layer on disk and runs the command line built
 * by arguments_annotation. The work folder and the picture source are locals of magick_annoter, so
 * both last until the run is over.
 */
#include "moteurs/images/annotation.hpp"

#include "moteurs/images/cadre_outils.hpp"
#include "moteurs/images/fichiers.hpp"
#include "nommage/contexte_tache.hpp"
#include "nommage/travail.hpp"
#include "options/images.hpp"

namespace vireol {

namespace fs = std::filesystem;

std::vector<std::string> arguments_annotation(const fs::path& entree, const fs::path& calque,
                                              const fs::path& destination, uint32_t w, uint32_t h,
                                              const std::vector<std::string>& conversion) {
  // The colour conversion stands before the parenthesis so that it acts on the picture and leaves
  // the layer's pixels alone.
  std::vector<std::string> a{premiere_image_magick(entree), "-auto-orient"};
  a.insert(a.end(), conversion.begin(), conversion.end());
  // The parentheses confine "-resize" to the layer. "!" drops the aspect ratio: an 800x600 layer
  // on a 4000x3000 picture gets "4000x3000!" and covers it exactly.
  a.insert(a.end(), {"(",
          "png:" + chemin_magick(calque),
          "-resize",
          std::to_string(w) + "x" + std::to_string(h) + "!",
          ")",
          "-compose",
          "Over",
          "-composite",
          chemin_magick(destination)});
  return a;
}

ResultatVide magick_annoter(NumeroTache tache, const fs::path& entree, const fs::path& destination,
                            const std::vector<uint8_t>& calque, const LanceurProgramme& lancer) {
  const auto lue = ESSAYER(image_magick(tache, entree, lancer));
  const fs::path& image = lue.chemin();
  // The size is taken after orientation, which matches the "-auto-orient" that precedes the
  // overlay in the command.
  const auto dim = ESSAYER(dimensions_image(tache, image, lancer));
  const auto couleurs = ESSAYER(couleurs_image(tache, image, lancer));
  auto dossier = ESSAYER(creer_dossier_travail());
  const fs::path fichier = dossier.chemin() / "calque.png";
  ESSAYER_VIDE(ecrire_fichier_neuf(fichier, calque));
  return lancer_magick(tache,
                       arguments_annotation(image, fichier, destination, dim.largeur, dim.hauteur,
                                            conversion_srgb(couleurs, profil_srgb())),
                       portee_magick({image, fichier}, {destination}), lancer);
}

ResultatV<std::vector<fs::path>> annoter_image(ContexteTache& tache,
                                               const std::vector<fs::path>& fichiers,
                                               const nlohmann::json& options_json,
                                               const RappelProgression& progression) {
  const auto options = ESSAYER(options::decoder_options_annotation("annotateImage", options_json));
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun fichier"));
  const auto calque = ESSAYER(decoder_url_donnees(options.calque));
  // An empty layer decodes without error to zero bytes, and is refused here because it lacks the
  // PNG signature.
  if (!est_png(calque))
    return echec(Erreur::non_pris_en_charge("le calque d'annotations n'est pas un PNG"));
  const fs::path& entree = fichiers.front();
  auto sortie = ESSAYER(
      creer_sortie_image(tache, entree, "annotateImage", "png", [&](const fs::path& destination) {
        return magick_annoter(tache.id(), entree, destination, calque);
      }));
  if (progression) progression(1.0f);
  return std::vector<fs::path>{sortie};
}

}  // namespace vireol
