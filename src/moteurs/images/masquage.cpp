/*
 * Hides zones of a picture by building ImageMagick argument lists and running them. masquer_image
 * decodes the options and hands magick_masquer to the output helper as the callback that fills the
 * destination. magick_masquer gathers the picture's size, colours and sRGB conversion, has the
 * zones turned into mask arguments, and places these between the reading and the stripping. One
 * run is enough when no profile is kept; otherwise the profile is extracted first, and a PNG
 * output takes one more run to get it back.
 */
#include "moteurs/images/masquage.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "catalogue/catalogue.hpp"
#include "commun/produit.hpp"
#include "commun/utf8.hpp"
#include "moteurs/images/cadre_outils.hpp"
#include "nommage/contexte_tache.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;
using options::StyleMasque;
using options::Zone;

namespace {

// floor or ceil of a coordinate, raised to 0 when negative (NaN too) and held to 32 bits.
uint32_t borne32(double v) {
  // The negated test also catches NaN, and both bounds come before the cast, which is undefined
  // for a value outside the target's range.
  if (!(v > 0)) return 0;
  if (v > 4294967295.0) return 4294967295u;
  return uint32_t(v);
}

// The shortest decimal form that reads back as the same single-precision number.
std::string flottant_court(float v) {
  char tampon[32];
  auto [fin, ec] = std::to_chars(tampon, tampon + sizeof tampon, v);
  return std::string(tampon, ec == std::errc() ? fin : tampon);
}

std::string taille(uint32_t l, uint32_t h) { return std::to_string(l) + "x" + std::to_string(h); }
std::string decalage(uint32_t x, uint32_t y) {
  return "+" + std::to_string(x) + "+" + std::to_string(y);
}

}  // namespace

// Edges are rounded outwards, so a partly covered pixel is hidden too: x 10.4 with width 5.2 ends
// at 15.6 and gives [10, 16). The far edge is computed from the unclamped origin: x -3 with width
// 10 gives [0, 7).
std::optional<RectangleEntier> rectangle_entier(const Zone& z, uint32_t w, uint32_t h) {
  RectangleEntier r;
  r.x0 = borne32(std::floor(std::max(z.x, 0.0)));
  r.y0 = borne32(std::floor(std::max(z.y, 0.0)));
  r.x1 = std::min(borne32(std::ceil(z.x + z.largeur)), w);
  r.y1 = std::min(borne32(std::ceil(z.y + z.hauteur)), h);
  // x0 is not held to w, so a zone starting at 120 in a picture 100 wide has x1 = 100 and ends
  // here.
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return std::nullopt;
  return r;
}

std::vector<std::string> arguments_masques(const std::vector<Zone>& zones, StyleMasque style,
                                           const std::string& couleur, uint32_t w, uint32_t h) {
  std::vector<std::string> a;
  for (const Zone& zone : zones) {
    const auto r = rectangle_entier(zone, w, h);
    if (!r) continue;
    if (style == StyleMasque::plein) {
      // "-draw" includes both corners, hence the - 1: [10, 16) is drawn from 10 to 15.
      a.insert(a.end(), {"-fill", couleur, "-draw",
                         "rectangle " + std::to_string(r->x0) + "," + std::to_string(r->y0) + " " +
                             std::to_string(r->x1 - 1) + "," + std::to_string(r->y1 - 1)});
      continue;
    }
    const uint32_t W = r->x1 - r->x0;
    const uint32_t H = r->y1 - r->y0;
    // The block side is a tenth of the longer side, and at least 4. A 300 by 120 zone gets blocks
    // of 30, a 10 by 4 reduction and a blur sigma of 24.
    uint32_t B = std::max(W, H) / 10;
    if (B < 5) B = 4;
    // A thin zone would otherwise be reduced to nothing: 200 by 8 has blocks of 20, and 8 / 20 is
    // 0.
    const uint32_t wr = std::max<uint32_t>(W / B, 1);
    const uint32_t hr = std::max<uint32_t>(H / B, 1);
    const float s = std::max(float(B) * 0.8f, 2.0f);
    // Scaling down averages each block and scaling back up spreads that average; "!" forces the
    // exact size whatever the proportions. "+repage" drops the offset left by the crop, and
    // "-geometry" puts the patch back. "-composite" leaves the result as image 0, so the next
    // zone's clone already carries the earlier masks.
    a.insert(a.end(), {"(", "-clone", "0", "-crop", taille(W, H) + decalage(r->x0, r->y0),
                       "+repage", "-scale", taille(wr, hr) + "!", "-scale", taille(W, H) + "!",
                       "-blur", "0x" + flottant_court(s), ")", "-geometry",
                       decalage(r->x0, r->y0), "-composite"});
  }
  return a;
}

std::vector<std::string> arguments_masquage(const std::vector<std::string>& lecture,
                                            const std::vector<std::string>& masques,
                                            const std::optional<fs::path>& profil,
                                            const fs::path& destination) {
  std::vector<std::string> a = lecture;
  a.insert(a.end(), masques.begin(), masques.end());
  // "-strip" removes profiles as well, so "-profile" has to follow it.
  a.push_back("-strip");
  if (profil) a.insert(a.end(), {"-profile", "icc:" + chemin_magick(*profil)});
  a.push_back(chemin_magick(destination));
  return a;
}

ResultatVide magick_masquer(NumeroTache tache, const fs::path& entree, const fs::path& destination,
                            const options::OptionsMasquageImage& options,
                            const LanceurProgramme& lancer) {
  const auto lue = ESSAYER(image_magick(tache, entree, lancer));
  const DimensionsImage d = ESSAYER(dimensions_image(tache, lue.chemin(), lancer));
  // Without a colour the masks are black; the check runs before the text becomes an argument.
  const std::string couleur = ESSAYER(verifier_couleur(options.couleur.value_or("#000000")));
  const std::string source = premiere_image_magick(lue.chemin());
  const CouleursImage couleurs = ESSAYER(couleurs_image(tache, lue.chemin(), lancer));
  const auto conversion = conversion_srgb(couleurs, profil_srgb());
  // Orientation comes first, so the zones apply to the upright picture.
  std::vector<std::string> lecture{source, "-auto-orient"};
  lecture.insert(lecture.end(), conversion.begin(), conversion.end());
  const auto masques =
      arguments_masques(options.zones, options.style, couleur, d.largeur, d.hauteur);
  // A profile converted from, or dropped, describes pixels that are no longer there.
  const auto nomme = [&](const char* option) {
    return std::find(conversion.begin(), conversion.end(), option) != conversion.end();
  };
  const bool profil_garde = couleurs.profil && !nomme("-profile") && !nomme("+profile");
  if (!profil_garde)
    return lancer_magick(tache, arguments_masquage(lecture, masques, std::nullopt, destination),
                         portee_magick({lue.chemin()}, {destination}), lancer);

  // This object lives until the function returns, after the last run that reads files from its
  // folder.
  auto dossier = ESSAYER(creer_dossier_travail());
  const fs::path profil = dossier.chemin() / "profil.icc";
  ESSAYER_VIDE(lancer(tache, "magick", {source, "icc:" + chemin_magick(profil)},
                      portee_magick({lue.chemin()}, {profil})));
  // Each file ImageMagick wrote here is read by its next run: its own, nothing left in its place.
  ESSAYER_VIDE(verifier_intermediaire(profil, Refus::ImageProduite, entree));
  if (extension_de(destination.string()).value_or("") != "png")
    return lancer_magick(tache, arguments_masquage(lecture, masques, profil, destination),
                         portee_magick({lue.chemin(), profil}, {destination}), lancer);
  // A stripped PNG keeps no colour profile (ImageMagick leaves iCCP out once text chunks are
  // excluded), and without the stripping its text chunks would stay: the masked picture is
  // drawn stripped in the work folder, then written again with the profile alone.
  const fs::path masque = dossier.chemin() / "masque.png";
  ESSAYER_VIDE(lancer_magick(tache, arguments_masquage(lecture, masques, std::nullopt, masque),
                             portee_magick({lue.chemin()}, {masque}), lancer));
  ESSAYER_VIDE(verifier_intermediaire(masque, Refus::ImageProduite, entree));
  // This run can reach only the masked picture and the profile, not the input.
  return lancer_magick(tache,
                       {"png:" + chemin_magick(masque), "-profile", "icc:" + chemin_magick(profil),
                        "-define", "png:exclude-chunk=date,tIME", chemin_magick(destination)},
                       portee_magick({masque, profil}, {destination}), lancer);
}

ResultatV<std::vector<fs::path>> masquer_image(ContexteTache& tache,
                                               const std::vector<fs::path>& fichiers,
                                               const nlohmann::json& options_json,
                                               const RappelProgression& progression) {
  const auto options =
      ESSAYER(options::decoder_options_masquage_image("redactImage", options_json));
  // This guards front(), which is undefined on an empty vector.
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun fichier"));
  const fs::path& entree = fichiers.front();
  auto sortie =
      ESSAYER(creer_sortie_image(tache, entree, "redactImage", extension_sortie_image(entree),
                                 [&](const fs::path& destination) {
                                   return magick_masquer(tache.id(), entree, destination, options);
                                 }));
  // Progress is reported once, after success; a failure has already returned above.
  if (progression) progression(1.0f);
  return std::vector<fs::path>{sortie};
}

}  // namespace vireol
