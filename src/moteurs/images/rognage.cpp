/*
 * Crops one picture with a single ImageMagick run, by one of two routes. The source first goes
 * through image_magick, and the file it hands back is the one cut, while the original path is kept
 * for the checks and refusals. When the destination's format is listed and ExifTool is present,
 * the cut lands in a work folder, is read back, cleaned and only then placed; otherwise
 * ImageMagick writes the destination directly.
 */
#include "moteurs/images/rognage.hpp"

#include <algorithm>

#include "catalogue/catalogue.hpp"
#include "commun/produit.hpp"
#include "commun/refus.hpp"
#include "moteurs/images/cadre_outils.hpp"
#include "nommage/chemins.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;

std::vector<std::string> arguments_rognage(const fs::path& entree, const fs::path& sortie,
                                           const CadreRognage& cadre) {
  // The turn comes before the cut because the rectangle is in the turned picture's pixels: 300 by
  // 200 at 10, 20 gives "300x200+10+20". +repage then drops the canvas offset left by the cut,
  // which some formats would store.
  return {premiere_image_magick(entree),
          "-auto-orient",
          "-crop",
          std::to_string(cadre.largeur) + "x" + std::to_string(cadre.hauteur) + "+" +
              std::to_string(cadre.x) + "+" + std::to_string(cadre.y),
          "+repage",
          chemin_magick(sortie)};
}

ResultatVide magick_rogner(NumeroTache tache, const fs::path& entree, const fs::path& destination,
                           const CadreRognage& cadre, const ProgrammesImage& programmes) {
  const auto lue = ESSAYER(image_magick(tache, entree, programmes.lancer));
  const fs::path& image = lue.chemin();
  // Formats whose EXIF block ExifTool rewrites.
  static constexpr std::string_view avec_exif[] = {"jpg", "tiff", "webp", "png"};
  // The destination's extension decides, not the source's; without one, the empty text matches no
  // listed format.
  const std::string extension = extension_de(destination.string()).value_or("");
  const bool nettoyer =
      std::find(std::begin(avec_exif), std::end(avec_exif), extension) != std::end(avec_exif) &&
      programmes.present("exiftool");
  if (!nettoyer) {
    ESSAYER_VIDE(programmes.lancer(tache, "magick", arguments_rognage(image, destination, cadre),
                                   portee_magick({image}, {destination})));
    return {};
  }
  auto dossier = ESSAYER(creer_dossier_travail());
  const fs::path coupe = dossier.chemin() / ("coupe." + extension);
  ESSAYER_VIDE(programmes.lancer(tache, "magick", arguments_rognage(image, coupe, cadre),
                                 portee_magick({image}, {coupe})));
  // ImageMagick's own cut, read back before ExifTool rewrites it: what it cannot read is not a
  // picture.
  ESSAYER_VIDE(verifier_intermediaire(coupe, Refus::ImageProduite, entree));
  ESSAYER_VIDE(exiger_image_ecrite(tache, coupe, entree, programmes.lancer));
  auto texte = ESSAYER(chemin_texte(coupe));
  auto nettoyee = programmes.exiftool(
      tache, {"-overwrite_original", "-m", "-ThumbnailImage=", "-PreviewImage=", texte},
      portee_magick({}, {fs::path(texte)}));
  if (!nettoyee.ok())
    return echec(refus_sur_echec(nettoyee.erreur(), Refus::ImageProduite, entree));
  return placer_produit(coupe)(destination);
}

}  // namespace vireol
