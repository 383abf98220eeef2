// The annotate tool: the layer checks before any name is reserved, and a real layer stretched
// over a photo, probed pixel by pixel.

#include "moteurs/images/annotation.hpp"

#include <gtest/gtest.h>

#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "images/outils_test.hpp"
#include "outils/dispatcher.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Liste = std::vector<std::string>;
using tests::base64;
using tests::sortie_de;

std::string texte(const Erreur& e) { return afficher_erreur(e); }

// Returns ImageMagick's text for the colour, such as "srgb(255,0,0)", with x and y counted from
// the top left corner.
std::string pixel(const fs::path& p, int x, int y) {
  return sortie_de({"magick", p.string(), "-format",
                    "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"});
}

TEST(ArgumentsAnnotation, OnzeArguments) {
  // "[0]" takes the first image of the file, and -auto-orient turns the photo before the layer is
  // read. The parentheses limit -resize to the layer, and "!" forces the exact size even if the
  // proportions differ.
  EXPECT_EQ(arguments_annotation("/e/p.jpg", "/t/calque.png", "/s/o.png", 4000, 3000),
            (Liste{"/e/p.jpg[0]", "-auto-orient", "(", "png:/t/calque.png", "-resize",
                   "4000x3000!", ")", "-compose", "Over", "-composite", "/s/o.png"}));
}

TEST(AnnoterImage, CalqueEtireSurLaPhoto) {
  tests::DossierTemporaire d;
  const auto photo = d / "photo.jpg";
  ASSERT_EQ(tests::executer({"convert", "-size", "400x300", "xc:#0000ff", photo.string()}), 0);
  const auto autre = d / "autre.jpg";
  ASSERT_EQ(tests::executer({"convert", "-size", "40x30", "xc:#00ff00", autre.string()}), 0);
  // Half the resolution, transparent but for a red square at (50, 50)-(99, 99).
  const auto calque = d / "calque.png";
  ASSERT_EQ(tests::executer({"convert", "-size", "200x150", "xc:none", "-fill", "#ff0000", "-draw",
                             "rectangle 50,50 99,99", "PNG32:" + calque.string()}),
            0);
  const std::string donnees = "data:image/png;base64," + base64(tests::lire_fichier(calque));
  // The layer now exists only in the data URL, so the folder listings below show just the photos
  // and what the tool leaves.
  fs::remove(calque);

  // Two photos are passed but one result is expected, for the first; the second must stay as it
  // is.
  auto r = appliquer_outil(tests::HorsTache(), "annotateImage", {photo, autre},
                           Json{{"calque", donnees}}, {});
  ASSERT_TRUE(r.ok()) << texte(r.erreur());
  ASSERT_EQ(r.valeur().size(), 1u);
  const auto s = r.valeur()[0];
  EXPECT_EQ(s, d / "photo Annoté.png");
  EXPECT_EQ(sortie_de({"magick", "identify", "-format", "%wx%h %m", s.string()}), "400x300 PNG");
  // The layer is stretched from 200x150 to 400x300, so the square at 50 to 99 covers 100 to 199.
  // The probes stay a few pixels inside (104, 195) or outside (95, 204), away from edges blurred
  // by the resizing.
  for (auto [x, y] : {std::pair{104, 104}, {150, 150}, {195, 195}})
    EXPECT_EQ(pixel(s, x, y), "srgb(255,0,0)") << x << "," << y;
  // Where the layer is transparent the photo shows (blue, give or take the JPEG's rounding).
  for (auto [x, y] : {std::pair{95, 150}, {150, 95}, {204, 150}, {150, 204}, {300, 250}})
    EXPECT_TRUE(pixel(s, x, y).starts_with("srgb(0,0,25")) << x << "," << y << " " << pixel(s, x, y);
  EXPECT_EQ(d.entrees(), (Liste{"autre.jpg", "photo Annoté.png", "photo.jpg"}));

  // Refused before any name is reserved.
  struct Cas {
    std::string calque;
    // Only the start of the message is compared, since the unreadable image case ends with a
    // variable detail.
    std::string debut;
  } cas[] = {
      {"data:image/jpeg;base64," + base64(tests::lire_fichier(photo)),
       "non pris en charge : le calque d'annotations n'est pas un PNG"},
      {"data:image/png;base64," + base64("\x89PN"),
       "non pris en charge : le calque d'annotations n'est pas un PNG"},
      {"data:image/png;base64,@@@@", "non pris en charge : image envoyée illisible : "},
  };
  // The cases are a real JPEG, a PNG signature cut after three bytes, and text that is not base64.
  for (const auto& c : cas) {
    auto e = appliquer_outil(tests::HorsTache(), "annotateImage", {photo},
                             Json{{"calque", c.calque}}, {});
    ASSERT_FALSE(e.ok());
    EXPECT_TRUE(texte(e.erreur()).starts_with(c.debut)) << texte(e.erreur());
  }
  // Same listing as before the refusals: no output or reserved name was added.
  EXPECT_EQ(d.entrees(), (Liste{"autre.jpg", "photo Annoté.png", "photo.jpg"}));
}

}  // namespace
}  // namespace vireol
