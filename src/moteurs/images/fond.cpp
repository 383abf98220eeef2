/*
 * Composes the frame as a single ImageMagick argument list and runs it. ajouter_fond decodes the
 * options and supplies magick_fond as the step that fills the output; magick_fond measures the
 * photo, builds the arguments once just to check the options, prepares a background picture if
 * there is one, then builds them again and launches. The list is ordered: canvas, then shadow,
 * then photo, because each composite lays a new layer over what the earlier arguments produced.
 * Canvas, shadow and photo all take their positions from the same GeometrieFond.
 */
#include "moteurs/images/fond.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "moteurs/images/cadre_outils.hpp"
#include "moteurs/images/fichiers.hpp"
#include "nommage/contexte_tache.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;
using options::Fond;
using options::OptionsCadre;

namespace {

// A double holds 4294967295 exactly, so clamping to it and converting back loses nothing.
constexpr double max32 = std::numeric_limits<uint32_t>::max();

// Rounded half away from zero, kept inside 0..4294967295 (not a number gives 0).
uint32_t arrondi_u32(double x) {
  double r = std::round(x);
  // std::clamp would let NaN through, and converting NaN to an integer is undefined.
  if (std::isnan(r)) r = 0;
  return static_cast<uint32_t>(std::clamp(r, 0.0, max32));
}

// A side of a ratio: a decimal number, 0 when it does not read.
double cote_ratio(std::string_view texte) {
  double v = 0;
  auto [fin, ec] = std::from_chars(texte.data(), texte.data() + texte.size(), v);
  // The whole text must be consumed: "16" gives 16, while "16px" or an empty side gives 0, which
  // geometrie_fond then refuses.
  if (ec != std::errc() || fin != texte.data() + texte.size()) return 0;
  return v;
}

std::string taille(uint32_t l, uint32_t h) { return std::to_string(l) + "x" + std::to_string(h); }

std::string une_decimale(double x) {
  char texte[64];
  std::snprintf(texte, sizeof texte, "%.1f", x);
  return texte;
}

}  // namespace

std::string nombre_magick(double x) {
  char texte[64];
  // With no format given, to_chars writes the shortest text that reads back as the same double,
  // with a point whatever the locale.
  auto [fin, ec] = std::to_chars(texte, texte + sizeof texte, x);
  return ec == std::errc() ? std::string(texte, fin) : std::to_string(x);
}

ResultatV<GeometrieFond> geometrie_fond(uint32_t w, uint32_t h, double marge,
                                        const std::string& ratio) {
  // A negative or NaN margin becomes 0. Using 64 bits keeps w + 2 * m from wrapping before it is
  // capped.
  const uint64_t m = arrondi_u32(std::max(marge, 0.0));
  double cw = std::min<double>(w + 2 * m, max32);
  double ch = std::min<double>(h + 2 * m, max32);
  if (!ratio.empty() && ratio != "auto") {
    const auto deux_points = ratio.find(':');
    if (deux_points == std::string::npos)
      return echec(Erreur::non_pris_en_charge("ratio " + ratio));
    const double a = cote_ratio(std::string_view(ratio).substr(0, deux_points));
    const double b = cote_ratio(std::string_view(ratio).substr(deux_points + 1));
    // Written as a negation so that NaN, which from_chars can read, is refused along with 0 and
    // negative sides.
    if (!(a > 0) || !(b > 0)) return echec(Erreur::non_pris_en_charge("ratio " + ratio));
    const double q = a / b;
    // The ratio is reached by enlarging one side, so the margin is a minimum. A 1000x800 photo
    // with margin 100 gives 1200x1000, a ratio of 1.2; "16:9" is wider, so the width becomes
    // round(1777.8) = 1778, while "1:1" is narrower, so the height becomes 1200.
    if (q > cw / ch)
      cw = std::clamp(std::round(q * ch), 0.0, max32);
    else
      ch = std::clamp(std::round(cw / q), 0.0, max32);
  }
  GeometrieFond g;
  g.largeur = static_cast<uint32_t>(cw);
  g.hauteur = static_cast<uint32_t>(ch);
  // The photo is centred, and an odd leftover pixel goes to the right or the bottom: 1778 - 1000
  // leaves x = 389. The min keeps the unsigned subtraction from wrapping.
  g.x = (g.largeur - std::min(g.largeur, w)) / 2;
  g.y = (g.hauteur - std::min(g.hauteur, h)) / 2;
  return g;
}

std::optional<std::string> codeur_raster(const std::vector<uint8_t>& d) {
  // The length is tested first, so input shorter than a signature simply does not match. Bytes are
  // compared as unsigned because a plain char above 0x7F may be negative.
  auto commence = [&](std::string_view s, size_t depuis = 0) {
    return d.size() >= depuis + s.size() &&
           std::equal(s.begin(), s.end(), d.begin() + static_cast<std::ptrdiff_t>(depuis),
                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
  };
  if (commence("\x89PNG")) return "png:";
  if (commence("\xFF\xD8\xFF")) return "jpeg:";
  if (commence("GIF87a") || commence("GIF89a")) return "gif:";
  // RIFF is a container that other formats share, hence the second test at byte 8.
  if (commence("RIFF") && commence("WEBP", 8)) return "webp:";
  if (commence("BM")) return "bmp:";
  // The explicit length 4 is needed: built from the literal alone, the view would stop at the zero
  // byte. The two forms are little-endian and big-endian TIFF.
  if (commence(std::string_view("II*\0", 4)) || commence(std::string_view("MM\0*", 4)))
    return "tiff:";
  // An ISO media file starts with a 4-byte box size, then "ftyp", then its major brand at byte 8.
  // A brand other than the two AVIF ones gives "heic:".
  if (commence("ftyp", 4)) {
    if (commence("avif", 8) || commence("avis", 8)) return "avif:";
    return "heic:";
  }
  return std::nullopt;
}

namespace {

// A picture read in at the end of the arguments, turned upright, then converted by `suite`.
void lire_image(std::vector<std::string>& a, const std::string& source,
                const std::vector<std::string>& suite) {
  a.insert(a.end(), {source, "-auto-orient"});
  a.insert(a.end(), suite.begin(), suite.end());
}

// A gradient at its angle, with a glow in its upper right part when one is asked for.
ResultatV<std::vector<std::string>> arguments_degrade(const Fond::Degrade& d,
                                                      const GeometrieFond& g,
                                                      const std::string& S) {
  std::vector<std::string> a;
  const auto c1 = ESSAYER(verifier_couleur(d.couleurs.first));
  const auto c2 = ESSAYER(verifier_couleur(d.couleurs.second));
  std::optional<std::string> lueur;
  if (d.lueur) lueur = ESSAYER(verifier_couleur(*d.lueur));
  // fmod keeps the sign, hence the added turn: -90 gives 270 and 450 gives 90. An infinite angle
  // gives NaN, then 0.
  double angle = std::fmod(d.angle, 360.0);
  if (std::isnan(angle)) angle = 0;
  if (angle < 0) angle += 360;
  a = {"-size", S, "-define", "gradient:angle=" + nombre_magick(angle), "gradient:" + c1 + "-" + c2};
  if (lueur) {
    // On a 1000x800 canvas the glow is centred at 800,120 with a radius of 550.
    const double cx = std::round(g.largeur * 0.8), cy = std::round(g.hauteur * 0.15);
    const double rayon = std::round(std::max(g.largeur, g.hauteur) * 0.55);
    // The outer colour is the glow's own with "00" appended, which on a six-digit hex colour reads
    // as zero alpha, so the glow fades out without shifting hue. The parentheses keep its size and
    // gradient on a separate layer.
    a.insert(a.end(), {"(", "-size", S, "-define",
                       "gradient:center=" + nombre_magick(cx) + "," + nombre_magick(cy), "-define",
                       "gradient:radii=" + nombre_magick(rayon) + "," + nombre_magick(rayon),
                       "radial-gradient:" + *lueur + "-" + *lueur + "00", ")", "-compose", "Over",
                       "-composite"});
  }
  return a;
}

// The canvas of size S: a colour, a gradient, the background picture filling it, or else the
// photo itself, shrunk, blurred and enlarged to fill it.
ResultatV<std::vector<std::string>> arguments_toile(
    const OptionsCadre& o, const GeometrieFond& g, const std::string& S, const std::string& image,
    const std::optional<std::string>& source_fond, const std::vector<std::string>& conversion,
    const std::vector<std::string>& conversion_fond) {
  // The "^" makes a resize cover the canvas instead of fitting inside it; the centred -extent then
  // cuts off what sticks out.
  const std::string F = S + "^";
  std::vector<std::string> a;
  if (const auto* c = std::get_if<Fond::Couleur>(&o.fond.variante)) {
    const auto couleur = ESSAYER(verifier_couleur(c->couleur));
    a = {"-size", S, "xc:" + couleur};
  } else if (const auto* d = std::get_if<Fond::Degrade>(&o.fond.variante)) {
    a = ESSAYER(arguments_degrade(*d, g, S));
  } else if (std::holds_alternative<Fond::Image>(o.fond.variante)) {
    // Only a missing source is refused here and its text is not examined, so magick_fond can make
    // its checking call before the real source is known.
    if (!source_fond) return echec(Erreur::non_pris_en_charge("image de fond absente"));
    // "[0]" picks the first frame of an animated or multi-page picture.
    lire_image(a, *source_fond + "[0]", conversion_fond);
    // +gravity resets the setting. Left at center, it would shift the shadow's drawing and the
    // photo's -geometry offset, which are both counted from the top left corner.
    a.insert(a.end(), {"-resize", F, "-gravity", "center", "-extent", S, "+gravity"});
  } else {
    // The blur works on a tenth of the canvas, with sides of at least 8: 1200x1000 gives 120x100,
    // and a side of 85 gives 8. Enlarged ten times, a sigma of 6 looks like about 60 and costs far
    // less.
    uint32_t bw = g.largeur / 10, bh = g.hauteur / 10;
    if (bw < 9) bw = 8;
    if (bh < 9) bh = 8;
    lire_image(a, image, conversion);
    a.insert(a.end(), {"-resize", taille(bw, bh) + "^", "-blur", "0x6", "-resize", F, "-gravity",
                       "center", "-extent", S, "+gravity"});
  }
  return a;
}

// The photo's shadow on the canvas: its shape (corners of radius r) a little lower, blurred.
void ajouter_ombre(std::vector<std::string>& a, const OptionsCadre& o, const GeometrieFond& g,
                   uint32_t w, uint32_t h, double r, const std::string& S) {
  // A shadow of 30 falls 10 pixels lower and is blurred with a sigma of 15.
  const uint32_t d = arrondi_u32(o.ombre / 3);
  const uint64_t x0 = g.x, y0 = uint64_t(g.y) + d;
  // Drawing coordinates include the last pixel, hence the - 1: a photo 1000 wide at x = 100 ends
  // at 1099.
  const uint64_t x1 = x0 + w - 1, y1 = y0 + h - 1;
  const std::string coins = std::to_string(x0) + "," + std::to_string(y0) + " " +
                            std::to_string(x1) + "," + std::to_string(y1);
  const std::string forme = r > 0 ? "roundrectangle " + coins + " " + nombre_magick(r) + "," +
                                        nombre_magick(r)
                                  : "rectangle " + coins;
  // The shape is drawn on a transparent layer the size of the canvas, so canvas coordinates apply
  // directly. -channel RGBA makes the blur spread the alpha, which carries the shadow's outline,
  // and +channel restores the default for later operators.
  a.insert(a.end(), {"(", "-size", S, "xc:none", "-fill", "rgba(0,0,0,0.45)", "-draw", forme,
                     "-channel", "RGBA", "-blur", "0x" + une_decimale(o.ombre * 0.5),
                     "+channel", ")", "-compose", "Over", "-composite"});
}

// The photo, its corners rounded to radius r, laid on the canvas at its place, and the
// destination.
void ajouter_photo(std::vector<std::string>& a, const std::string& image,
                   const std::vector<std::string>& conversion, const GeometrieFond& g, uint32_t w,
                   uint32_t h, double r, const fs::path& destination) {
  // Inside the parentheses, the rotation and colour conversion act on the photo alone and leave
  // the canvas untouched.
  a.push_back("(");
  lire_image(a, image, conversion);
  a.insert(a.end(), {"-alpha", "set"});
  if (r > 0) {
    // The mask is a clone, so it has the photo's exact size; it is emptied, then given an opaque
    // rounded rectangle. DstIn keeps the photo only where the mask is opaque, which cuts the
    // corners and preserves the photo's own transparency elsewhere.
    a.insert(a.end(), {"(", "+clone", "-alpha", "transparent", "-fill", "white", "-draw",
                       "roundrectangle 0,0 " + std::to_string(w - 1) + "," +
                           std::to_string(h - 1) + " " + nombre_magick(r) + "," + nombre_magick(r),
                       ")", "-compose", "DstIn", "-composite"});
  }
  a.insert(a.end(), {")", "-geometry", "+" + std::to_string(g.x) + "+" + std::to_string(g.y),
                     "-compose", "Over", "-composite", "-alpha", "off", chemin_magick(destination)});
}

}  // namespace

ResultatV<std::vector<std::string>> arguments_fond(
    const fs::path& entree, const fs::path& destination, const OptionsCadre& o, uint32_t w,
    uint32_t h, const std::optional<std::string>& source_fond,
    const std::vector<std::string>& conversion, const std::vector<std::string>& conversion_fond) {
  const auto g = ESSAYER(geometrie_fond(w, h, o.marge, o.ratio));
  // Checked before any argument is built; this also stops the sides that geometrie_fond capped at
  // 4294967295.
  if (g.largeur < 1 || g.largeur > 16384 || g.hauteur < 1 || g.hauteur > 16384)
    return echec(Erreur::non_pris_en_charge("toile de " + taille(g.largeur, g.hauteur)));
  const std::string S = taille(g.largeur, g.hauteur);
  // The radius stops at half the shorter side: 500 asked on 1000x800 gives 400. A negative value
  // gives 0, meaning square corners.
  const double r = std::round(std::min(std::min(w, h) * 0.5, std::max(o.coins, 0.0)));
  const std::string image = premiere_image_magick(entree);

  std::vector<std::string> a =
      ESSAYER(arguments_toile(o, g, S, image, source_fond, conversion, conversion_fond));
  // The canvas is made opaque here, so transparency in a background picture does not reach the
  // layers above.
  a.insert(a.end(), {"-alpha", "off"});

  if (o.ombre > 0) ajouter_ombre(a, o, g, w, h, r, S);

  ajouter_photo(a, image, conversion, g, w, h, r, destination);
  return a;
}

ResultatVide magick_fond(NumeroTache tache, const fs::path& entree, const fs::path& destination,
                         const OptionsCadre& options, const LanceurProgramme& lancer) {
  const auto lue = ESSAYER(image_magick(tache, entree, lancer));
  const fs::path& photo = lue.chemin();
  // Measured once and used for both builds of the arguments, so the canvas that was checked is the
  // one drawn.
  const auto dim = ESSAYER(dimensions_image(tache, photo, lancer));
  // Every check (ratio, canvas, colours) before a background picture is written.
  ESSAYER(arguments_fond(photo, destination, options, dim.largeur, dim.hauteur, std::string()));
  // Declared outside the branch below so that the folder object outlives the ImageMagick run that
  // reads from it.
  std::optional<DossierTravail> dossier;
  // The background picture: its file, and the coder it is read with.
  std::optional<fs::path> fichier_fond;
  std::string codeur;
  if (const auto* image = std::get_if<Fond::Image>(&options.fond.variante)) {
    const auto illisible = [] { return Erreur::non_pris_en_charge("image de fond illisible"); };
    if (image->donnees) {
      auto octets = ESSAYER(decoder_url_donnees(*image->donnees));
      // The bytes are recognised before the folder is created, so refused data leaves nothing on
      // disk. The name "fond.img" tells nothing about the format, hence the coder prefix.
      const auto lu = codeur_raster(octets);
      if (!lu) return echec(illisible());
      dossier.emplace(ESSAYER(creer_dossier_travail()));
      fichier_fond = dossier->chemin() / "fond.img";
      ESSAYER_VIDE(ecrire_fichier_neuf(*fichier_fond, octets));
      codeur = *lu;
    } else if (image->chemin) {
      const fs::path chemin(*image->chemin);
      std::error_code ec;
      if (!fs::is_regular_file(chemin, ec)) return echec(illisible());
      // 16 bytes are enough: the longest signature test ends at byte 12.
      auto debut = lire_debut(chemin, 16);
      const auto lu = debut.ok() ? codeur_raster(debut.valeur()) : std::nullopt;
      if (!lu) return echec(illisible());
      fichier_fond = chemin;
      codeur = *lu;
    }
  }
  // With neither data nor path, source stays unset and the second arguments_fond call refuses the
  // background as absent.
  std::optional<std::string> source;
  std::vector<fs::path> lectures{photo};
  if (fichier_fond) {
    source = codeur + chemin_magick(*fichier_fond);
    lectures.push_back(*fichier_fond);
  }
  const auto srgb = profil_srgb();
  const auto conversion = conversion_srgb(ESSAYER(couleurs_image(tache, photo, lancer)), srgb);
  std::vector<std::string> conversion_fond;
  // The background gets its own conversion, since its colours may differ from the photo's, and is
  // examined with the same coder that will read it.
  if (fichier_fond)
    conversion_fond =
        conversion_srgb(ESSAYER(couleurs_image(tache, *fichier_fond, lancer, codeur)), srgb);
  auto arguments = ESSAYER(arguments_fond(photo, destination, options, dim.largeur, dim.hauteur,
                                          source, conversion, conversion_fond));
  return lancer_magick(tache, arguments, portee_magick(lectures, {destination}), lancer);
}

ResultatV<std::vector<fs::path>> ajouter_fond(ContexteTache& tache,
                                              const std::vector<fs::path>& fichiers,
                                              const nlohmann::json& options_json,
                                              const RappelProgression& progression) {
  const auto options = ESSAYER(options::decoder_options_fond("frameImage", options_json));
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun fichier"));
  // Only the first file is framed; further ones are ignored.
  const fs::path& entree = fichiers.front();
  auto sortie =
      ESSAYER(creer_sortie_image(tache, entree, "frameImage", extension_sortie_image(entree),
                                 [&](const fs::path& destination) {
                                   return magick_fond(tache.id(), entree, destination, options);
                                 }));
  if (progression) progression(1.0f);
  return std::vector<fs::path>{sortie};
}

}  // namespace vireol
