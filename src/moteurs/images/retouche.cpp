/*
 * Retouches a picture with a single ImageMagick command: denoising, colour table, clarity and
 * grain, each present only when asked for. retoucher_image checks the options and the table, then
 * gives creer_sortie_image a callback that runs magick_retoucher on the destination. That function
 * reads the size and colours of the source, writes the table to a working folder and launches the
 * command built by arguments_retouche. The order of the arguments matters, as each step works on
 * the result of the one before.
 */
#include "moteurs/images/retouche.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "moteurs/images/cadre_outils.hpp"
#include "moteurs/images/fichiers.hpp"
#include "nommage/contexte_tache.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

std::string decimales(double x, int n) {
  char texte[64];
  std::snprintf(texte, sizeof texte, "%.*f", n, x);
  return texte;
}

}  // namespace

std::vector<std::string> arguments_retouche(const fs::path& entree, const fs::path& destination,
                                            const options::OptionsRetouche& o, uint32_t w,
                                            uint32_t h, const std::optional<fs::path>& lut,
                                            const std::vector<std::string>& conversion) {
  // w and h must be the sides of the picture once turned, because the clarity step resizes its
  // blurred copy back to them exactly.
  std::vector<std::string> a{premiere_image_magick(entree), "-auto-orient"};
  // The colour table and the grain are sRGB colours.
  a.insert(a.end(), conversion.begin(), conversion.end());
  // False for NaN as well as for 0. A value of 50 gives "4.00%", and anything above 100 stays at
  // "8.00%".
  if (o.bruit > 0)
    a.insert(a.end(), {"-wavelet-denoise", decimales(std::min(o.bruit, 100.0) / 100 * 8, 2) + "%"});
  // The table is loaded as a second image, and -hald-clut merges the two into one, so the +clone
  // of the next steps copies the picture and not the table.
  if (lut) a.insert(a.end(), {"png:" + chemin_magick(*lut), "-hald-clut"});
  // NaN needs its own test, since it differs from 0 and std::clamp would let it through.
  if (o.clarte != 0 && !std::isnan(o.clarte)) {
    const double p = std::clamp(o.clarte, -100.0, 100.0) / 100 * 0.8;
    // An eighth of each side, raised to 1 when the division gives 0, since the copy needs at least
    // one pixel.
    const uint32_t w8 = w / 8 + (w < 8 ? 1 : 0);
    const uint32_t h8 = h / 8 + (h < 8 ? 1 : 0);
    // The blur is 2% of the larger side, at least 1 pixel, times 0.125 because it runs on the copy
    // reduced to an eighth: 4000 gives 80, so 10 there.
    const double sigma = std::max(std::max(w, h) * 0.02, 1.0) * 0.125;
    // Computes (1 + p) × picture − p × blurred copy. A clarity of 50 gives p = 0.4: a pixel of 0.6
    // over a blur of 0.5 becomes 0.64, and 0.56 at −50. The weights add up to 1, so flat areas
    // keep their value.
    a.insert(a.end(), {"(", "+clone", "-resize",
                       std::to_string(w8) + "x" + std::to_string(h8) + "!", "-blur",
                       "0x" + decimales(sigma, 2), "-resize",
                       std::to_string(w) + "x" + std::to_string(h) + "!", ")", "-compose",
                       "Mathematics", "-define",
                       "compose:args=0," + decimales(-p, 4) + "," + decimales(1 + p, 4) + ",0",
                       "-composite"});
  }
  if (o.grain > 0) {
    // The noise is laid on a uniform mid-grey and then made grey itself, so the blend lightens or
    // darkens without tinting. A grain of 50 gives an attenuation of 2.250.
    a.insert(a.end(), {"(", "+clone", "-fill", "gray50", "-colorize", "100", "-attenuate",
                       decimales(std::min(o.grain, 100.0) / 100 * 4.5, 3), "+noise", "Gaussian",
                       "-colorspace", "Gray", ")", "-compose", "SoftLight", "-composite"});
  }
  // -compose stays in force until changed, so it is set back before the picture is written.
  a.insert(a.end(), {"-compose", "Over", chemin_magick(destination)});
  return a;
}

ResultatVide magick_retoucher(NumeroTache tache, const fs::path& entree, const fs::path& destination,
                              const options::OptionsRetouche& options,
                              const std::optional<std::vector<uint8_t>>& lut,
                              const LanceurProgramme& lancer) {
  const auto lue = ESSAYER(image_magick(tache, entree, lancer));
  // A reference into lue, which must therefore live until the command has ended.
  const fs::path& image = lue.chemin();
  const auto dim = ESSAYER(dimensions_image(tache, image, lancer));
  const auto couleurs = ESSAYER(couleurs_image(tache, image, lancer));
  // Declared outside the block so that the folder's object is still alive when the command reads
  // lut.png.
  std::optional<DossierTravail> dossier;
  std::optional<fs::path> fichier_lut;
  if (lut) {
    dossier.emplace(ESSAYER(creer_dossier_travail()));
    fichier_lut = dossier->chemin() / "lut.png";
    ESSAYER_VIDE(ecrire_fichier_neuf(*fichier_lut, *lut));
  }
  return lancer_magick(tache,
                       arguments_retouche(image, destination, options, dim.largeur, dim.hauteur,
                                          fichier_lut, conversion_srgb(couleurs, profil_srgb())),
                       portee_magick(fichier_lut ? std::vector<fs::path>{image, *fichier_lut}
                                                 : std::vector<fs::path>{image},
                                     {destination}),
                       lancer);
}

ResultatV<std::vector<fs::path>> retoucher_image(ContexteTache& tache,
                                                 const std::vector<fs::path>& fichiers,
                                                 const nlohmann::json& options_json,
                                                 const RappelProgression& progression) {
  const auto options = ESSAYER(options::decoder_options_retouche("editImage", options_json));
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun fichier"));
  std::optional<std::vector<uint8_t>> lut;
  if (options.lut) {
    lut = ESSAYER(decoder_url_donnees(*options.lut));
    if (!est_png(*lut))
      return echec(Erreur::non_pris_en_charge("la table de couleurs n'est pas un PNG"));
  }
  // Only the first file is retouched; others in the list are ignored.
  const fs::path& entree = fichiers.front();
  auto sortie = ESSAYER(creer_sortie_image(
      tache, entree, "editImage", extension_sortie_image(entree), [&](const fs::path& destination) {
        return magick_retoucher(tache.id(), entree, destination, options, lut);
      }));
  if (progression) progression(1.0f);
  return std::vector<fs::path>{sortie};
}

}  // namespace vireol
