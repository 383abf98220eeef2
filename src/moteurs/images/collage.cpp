/*
 * Composes pictures into the cells of one canvas with a single ImageMagick command. creer_collage
 * checks the canvas size and that each cell shows a selected file, then magick_collage prepares
 * the sources and runs what arguments_collage builds. That builder starts no program itself: sizes
 * and colour conversions come through the two callbacks it is given. Each cell is finished inside
 * its own parentheses and then laid on the canvas, so later cells cover earlier ones where they
 * overlap.
 */
#include "moteurs/images/collage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "moteurs/images/fond.hpp"
#include "nommage/contexte_tache.hpp"

namespace vireol {

namespace fs = std::filesystem;
using options::OptionsCollage;

namespace {

constexpr double max32 = std::numeric_limits<uint32_t>::max();

// NaN and negative values become 0 and large ones stop at the 32-bit maximum, because converting
// an out-of-range double to an integer is undefined behaviour.
uint32_t position(double v) {
  double r = std::round(v);
  if (std::isnan(r) || r < 0) r = 0;
  return static_cast<uint32_t>(std::min(r, max32));
}

// Same clamping as position, but with a floor of 1 so that a cell keeps at least one pixel per
// side: 0.3 gives 1.
uint32_t cote(double v) {
  double r = std::round(v);
  if (std::isnan(r) || r < 1) r = 1;
  return static_cast<uint32_t>(std::min(r, max32));
}

std::string taille(uint64_t l, uint64_t h) { return std::to_string(l) + "x" + std::to_string(h); }

// ImageMagick's size for "-resize <W>x<H>" of a w by h picture: each side
// floor(scale × side + 0.5) with scale = min(W / w, H / h), at least 1.
DimensionsImage taille_ajustee(DimensionsImage image, uint32_t l, uint32_t h) {
  // A zero side would divide by zero below; the full box is used instead.
  if (image.largeur == 0 || image.hauteur == 0) return {l, h};
  // The smaller ratio wins, so the picture fits both ways: 4000x3000 in a 500x500 box has ratios
  // 0.125 and about 0.167, and gives 500x375.
  const double echelle = std::min(double(l) / image.largeur, double(h) / image.hauteur);
  auto cote = [&](uint32_t c) {
    return static_cast<uint32_t>(std::max(1.0, std::floor(echelle * c + 0.5)));
  };
  return {cote(image.largeur), cote(image.hauteur)};
}

}  // namespace

ResultatV<std::vector<std::string>> arguments_collage(const fs::path& destination,
                                                      const OptionsCollage& o,
                                                      const TailleImage& taille_image,
                                                      const ConversionImage& conversion) {
  // The colour is checked before it becomes part of the "xc:" argument that paints the canvas.
  const auto fond = ESSAYER(verifier_couleur(o.fond));
  std::vector<std::string> a{"-size", taille(o.largeur, o.hauteur), "xc:" + fond};
  const bool adapter = o.ajustement == "adapter";
  for (const auto& c : o.cellules) {
    const uint32_t cx = position(c.x), cy = position(c.y);
    const uint32_t cw = cote(c.largeur), ch = cote(c.hauteur);
    const std::string T = taille(cw, ch);
    a.insert(a.end(), {"(", premiere_image_magick(fs::path(c.fichier)), "-auto-orient"});
    // The callback may be empty, in which case pictures keep the colours they were read with.
    if (conversion) {
      const auto suite = ESSAYER(conversion(fs::path(c.fichier)));
      a.insert(a.end(), suite.begin(), suite.end());
    }
    a.insert(a.end(), {"-alpha", "set", "-background", "none"});
    // The shape the rounded corners are cut from: the whole cell, unless the picture is fitted and
    // so may be smaller than it.
    DimensionsImage forme{cw, ch};
    if (adapter) {
      a.insert(a.end(), {"-resize", T});
      // Measuring costs a program run, so it is done only when there are corners to round.
      if (o.coins > 0) forme = taille_ajustee(ESSAYER(taille_image(fs::path(c.fichier))), cw, ch);
    } else {
      // "^" makes the picture cover the cell, and the centred "-extent" crops what sticks out:
      // 400x300 in a 200x200 cell is resized to about 267x200, then loses its sides.
      a.insert(a.end(), {"-resize", T + "^", "-gravity", "center", "-extent", T});
    }
    if (o.coins > 0) {
      const std::string R = nombre_magick(std::round(o.coins));
      // The mask is a transparent clone with a white rounded rectangle on it, and DstIn keeps the
      // picture where the mask is opaque. Pixels count from 0, so a 500x375 shape ends at 499,374.
      // "-compose Over" then restores the setting, which would otherwise carry on to later
      // operations.
      a.insert(a.end(), {"(", "+clone", "-alpha", "transparent", "-fill", "white", "-draw",
                         "roundrectangle 0,0 " + std::to_string(uint64_t(forme.largeur) - 1) + "," +
                             std::to_string(uint64_t(forme.hauteur) - 1) + " " + R + "," + R,
                         ")", "-compose", "DstIn", "-composite", "-compose", "Over"});
    }
    // The transparent margin is added after the rounding, so that the corners are cut from the
    // picture and not from the empty border.
    if (adapter) a.insert(a.end(), {"-gravity", "center", "-extent", T});
    // "+gravity" cancels the centring; without it the offset would be counted from the centre of
    // the canvas instead of its top left corner.
    a.insert(a.end(), {"+gravity", ")", "-geometry",
                       "+" + std::to_string(cx) + "+" + std::to_string(cy), "-compose", "Over",
                       "-composite"});
  }
  a.insert(a.end(), {"-alpha", "off", "-quality", "92", chemin_magick(destination)});
  return a;
}

ResultatVide magick_collage(NumeroTache tache, const fs::path& destination,
                            const OptionsCollage& options, const LanceurProgramme& lancer) {
  // Each picture is read as ImageMagick is given it (a HEIC's decoded copy...), once however
  // many cells show it.
  std::map<std::string, SourceMagick> lues;
  std::vector<fs::path> lectures;
  // The cells are changed in a copy, where each path is replaced by the one ImageMagick will read.
  OptionsCollage lu = options;
  for (auto& cellule : lu.cellules) {
    auto image = lues.find(cellule.fichier);
    if (image == lues.end()) {
      image = lues.emplace(cellule.fichier,
                           ESSAYER(image_magick(tache, fs::path(cellule.fichier), lancer)))
                  .first;
      lectures.push_back(image->second.chemin());
    }
    cellule.fichier = image->second.chemin().string();
  }
  const auto srgb = profil_srgb();
  auto arguments = ESSAYER(arguments_collage(
      destination, lu,
      [&](const fs::path& image) { return dimensions_image(tache, image, lancer); },
      [&](const fs::path& image) -> ResultatV<std::vector<std::string>> {
        return conversion_srgb(ESSAYER(couleurs_image(tache, image, lancer)), srgb);
      }));
  return lancer_magick(tache, arguments, portee_magick(lectures, {destination}), lancer);
}

ResultatV<std::vector<fs::path>> creer_collage(ContexteTache& tache,
                                               const std::vector<fs::path>& fichiers,
                                               const nlohmann::json& options_json,
                                               const RappelProgression& progression) {
  const auto options = ESSAYER(options::decoder_options_collage("createCollage", options_json));
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun fichier"));
  if (options.largeur < 1 || options.largeur > 16384 || options.hauteur < 1 ||
      options.hauteur > 16384)
    return echec(Erreur::non_pris_en_charge("toile de " + taille(options.largeur, options.hauteur)));
  for (const auto& c : options.cellules) {
    const fs::path cellule(c.fichier);
    // Paths are compared component by component, so a doubled separator makes no difference.
    const bool choisi = std::any_of(fichiers.begin(), fichiers.end(), [&](const fs::path& f) {
      return std::equal(f.begin(), f.end(), cellule.begin(), cellule.end());
    });
    if (!choisi) return echec(Erreur::non_pris_en_charge("fichier hors sélection : " + c.fichier));
  }
  // The first selected file gives the output its name and folder, even if no cell shows it.
  auto sortie = ESSAYER(creer_sortie_image(
      tache, fichiers.front(), "createCollage", "jpg", [&](const fs::path& destination) {
        return magick_collage(tache.id(), destination, options);
      }));
  if (progression) progression(1.0f);
  return std::vector<fs::path>{sortie};
}

}  // namespace vireol
