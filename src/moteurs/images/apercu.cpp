/*
 * Draws the first frame of a picture as an upright PNG through ImageMagick, and reads the result
 * back before reporting success.
 */
#include "moteurs/images/apercu.hpp"

#include "catalogue/catalogue.hpp"
#include "moteurs/images/cadre_outils.hpp"
#include "moteurs/images/conversion.hpp"

namespace vireol {

namespace fs = std::filesystem;

// The extension alone decides; the file is not opened.
bool apercu_en_image(const fs::path& fichier) {
  return famille_de(extension_de(fichier.native()).value_or("")) == "images";
}

ResultatVide ecrire_apercu_image(NumeroTache tache, const fs::path& fichier, const fs::path& png,
                                 const LanceurProgramme& lancer) {
  const auto lue = ESSAYER(image_magick(tache, fichier, lancer));
  // The "png:" prefix fixes the format whatever extension the destination path has.
  ESSAYER_VIDE(lancer_magick(
      tache, {premiere_image_magick(lue.chemin()), "-auto-orient", "png:" + chemin_magick(png)},
      portee_magick({lue.chemin()}, {png}), lancer));
  return exiger_image_ecrite(tache, png, fichier, lancer);
}

}  // namespace vireol
