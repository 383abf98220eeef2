// The edit tool: its ImageMagick arguments, the colour table checks, and real runs with Hald
// tables made by ImageMagick.

#include "moteurs/images/retouche.hpp"

#include <gtest/gtest.h>

#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "images/outils_test.hpp"
#include "moteurs/images/conversion.hpp"
#include "outils/dispatcher.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Liste = std::vector<std::string>;
using options::OptionsRetouche;
using tests::base64;
using tests::sortie_de;

std::string texte(const Erreur& e) { return afficher_erreur(e); }

OptionsRetouche avec(double clarte, double grain, double bruit) {
  OptionsRetouche o;
  o.clarte = clarte;
  o.grain = grain;
  o.bruit = bruit;
  return o;
}

TEST(ArgumentsRetouche, Table) {
  EXPECT_EQ(arguments_retouche("/e/a.jpg", "/s/b.jpg", {}, 4000, 3000, std::nullopt),
            (Liste{"/e/a.jpg[0]", "-auto-orient", "-compose", "Over", "/s/b.jpg"}));
  // The blurred clone is the source and the upright picture the destination, so the result is 1.4
  // times the picture minus 0.4 times the blur, the weight being 50 x 0.008. The weights add up to
  // 1, which leaves flat areas unchanged. The blur runs on a copy an eighth the size (4000x3000
  // gives 500x375), then the copy is stretched back. Over is set again because a compose setting
  // stays in force for later operations.
  EXPECT_EQ(arguments_retouche("/e/a.jpg", "/s/b.jpg", avec(50, 0, 0), 4000, 3000, std::nullopt),
            (Liste{"/e/a.jpg[0]", "-auto-orient", "(", "+clone", "-resize", "500x375!", "-blur",
                   "0x10.00", "-resize", "4000x3000!", ")", "-compose", "Mathematics", "-define",
                   "compose:args=0,-0.4000,1.4000,0", "-composite", "-compose", "Over",
                   "/s/b.jpg"}));
  auto args = [](OptionsRetouche o, uint32_t w = 4000, uint32_t h = 3000) {
    return arguments_retouche("/e/a.jpg", "/s/b.jpg", o, w, h, std::nullopt);
  };
  using tests::valeur_apres;
  // A negative clarity flips the sign of the blur's weight, 0.4 blur plus 0.6 picture, which
  // softens instead of sharpening.
  EXPECT_EQ(valeur_apres(args(avec(-50, 0, 0)), "-define"), "compose:args=0,0.4000,0.6000,0");
  // 250 is held at 100, hence 100 x 0.008 = 0.8.
  EXPECT_EQ(valeur_apres(args(avec(250, 0, 0)), "-define"), "compose:args=0,-0.8000,1.8000,0");
  // The first resize is the reduction: 20 / 8 = 2.5 drops to 2, and 6 / 8 would drop to 0 but is
  // kept at 1, since a side cannot be empty.
  EXPECT_EQ(valeur_apres(args(avec(10, 0, 0), 6, 20), "-resize"), "1x2!");
  // Grain counts 0.045 per unit: 50 gives 2.25, and 200 is held at 100, which gives 4.5.
  EXPECT_EQ(valeur_apres(args(avec(0, 50, 0)), "-attenuate"), "2.250");
  EXPECT_EQ(valeur_apres(args(avec(0, 200, 0)), "-attenuate"), "4.500");
  EXPECT_EQ(args(avec(0, 0, 50)), (Liste{"/e/a.jpg[0]", "-auto-orient", "-wavelet-denoise", "4.00%",
                                         "-compose", "Over", "/s/b.jpg"}));
  // The table is read after -auto-orient, so only the photo is turned, and -hald-clut then finds
  // the picture first and the table second. The png: prefix fixes the decoder whatever the file
  // holds.
  EXPECT_EQ(arguments_retouche("/e/a.jpg", "/s/b.jpg", {}, 10, 10, fs::path("/t/lut.png")),
            (Liste{"/e/a.jpg[0]", "-auto-orient", "png:/t/lut.png", "-hald-clut", "-compose",
                   "Over", "/s/b.jpg"}));
}

TEST(RetoucherImage, TableRefuseeAvantToute) {
  tests::DossierTemporaire d;
  const auto photo = d / "photo.jpg";
  ASSERT_EQ(tests::executer({"convert", "-size", "20x20", "xc:red", photo.string()}), 0);
  const std::string jpeg = tests::lire_fichier(photo);
  struct Cas {
    std::string lut;
    std::string attendu;
  } cas[] = {
      {"data:image/jpeg;base64," + base64(jpeg),
       "non pris en charge : la table de couleurs n'est pas un PNG"},
      {"data:image/png;base64,%%%%", ""},
  };
  for (const auto& c : cas) {
    auto r = appliquer_outil(tests::HorsTache(), "editImage", {photo}, Json{{"lut", c.lut}}, {});
    ASSERT_FALSE(r.ok());
    // An empty expected text selects the looser check on the start of the message, for the value
    // that is not base64.
    if (!c.attendu.empty()) {
      EXPECT_EQ(texte(r.erreur()), c.attendu);
    } else {
      EXPECT_TRUE(texte(r.erreur()).starts_with("non pris en charge : image envoyée illisible : "));
    }
  }
  // A refusal must leave neither an output nor a temporary file beside the photo.
  EXPECT_EQ(d.entrees(), Liste{"photo.jpg"});
  EXPECT_EQ(texte(appliquer_outil(tests::HorsTache(), "editImage", {}, Json(), {}).erreur()),
            "non pris en charge : aucun fichier");
}

TEST(RetoucherImage, TablesHaldReelles) {
  tests::DossierTemporaire d;
  const auto photo = d / "photo.png";
  ASSERT_EQ(tests::executer({"convert", "-size", "64x48", "-seed", "3", "plasma:", photo.string()}), 0);
  const auto rouge = d / "rouge.png";
  ASSERT_EQ(tests::executer({"convert", "-size", "16x16", "xc:#ff0000", rouge.string()}), 0);
  const auto identite = d / "identite.png";
  const auto negatif = d / "negatif.png";
  ASSERT_EQ(tests::executer({"convert", "hald:8", identite.string()}), 0);
  ASSERT_EQ(tests::executer({"convert", "hald:8", "-negate", negatif.string()}), 0);
  const std::string lut_identite = "data:image/png;base64," + base64(tests::lire_fichier(identite));
  const std::string lut_negatif = "data:image/png;base64," + base64(tests::lire_fichier(negatif));
  // The tables travel inside the options as data URLs, so their files can go, and the exact folder
  // listing at the end must not contain them.
  fs::remove(identite);
  fs::remove(negatif);

  auto r = appliquer_outil(tests::HorsTache(), "editImage", {photo, rouge},
                           Json{{"lut", lut_identite}}, {});
  ASSERT_TRUE(r.ok()) << texte(r.erreur());
  // Two files went in but one result comes out: the edit applies to the first file, and rouge.png
  // gets its output from the second call below.
  ASSERT_EQ(r.valeur().size(), 1u);
  EXPECT_EQ(r.valeur()[0], d / "photo Retouché.png");
  // compare writes its metric on standard error: read it through a run of our own.
  auto capture = lancer_binaire(
      hors_tache, "magick",
      {"compare", "-metric", "PSNR", photo.string(), r.valeur()[0].string(), "null:"},
      portee_magick({photo, r.valeur()[0]}));
  std::string mesure = capture.ok() ? capture.valeur().erreur_standard : "";
  // compare exits with 1 when the pictures differ, even slightly, so a valid measure can arrive as
  // a failed run. It is then taken from the output kept in the error.
  if (!capture.ok() && capture.erreur().est_echec())
    mesure = std::get<Erreur::Echec>(capture.erreur().genre).sortie;
  // Identical pictures give "inf"; otherwise 40 dB leaves room for rounding in the table lookup.
  // An empty measure makes std::stod throw, which also fails the test.
  EXPECT_TRUE(mesure == "inf" || std::stod(mesure) >= 40) << mesure;

  // On a flat colour, clarity 20 weighs -0.16 and 1.16 and changes nothing, so the pixel shows the
  // negative table alone: red becomes cyan.
  auto n = appliquer_outil(tests::HorsTache(), "editImage", {rouge},
                           Json{{"lut", lut_negatif}, {"clarte", 20}}, {});
  ASSERT_TRUE(n.ok()) << texte(n.erreur());
  EXPECT_EQ(sortie_de({"magick", n.valeur()[0].string(), "-format", "%[pixel:p{8,8}]", "info:"}),
            "srgb(0,255,255)");
  EXPECT_EQ(d.entrees(), (Liste{"photo Retouché.png", "photo.png", "rouge Retouché.png", "rouge.png"}));
}

}  // namespace
}  // namespace vireol
