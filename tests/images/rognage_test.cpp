// The crop tool run for real through the dispatcher's table: scaling per file, orientation,
// HEIC and SVG inputs, and the EXIF thumbnail of the whole picture left out of the cut one.

#include "moteurs/images/rognage.hpp"

#include <gtest/gtest.h>

#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "images/outils_test.hpp"
#include "moteurs/images/cadre_outils.hpp"
#include "outils/dispatcher.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using tests::sortie_de;

std::string texte(const Erreur& e) { return afficher_erreur(e); }

std::string taille(const fs::path& p) {
  // The [0] keeps the first image, since identify would otherwise print one size after another for
  // a file that holds several.
  return sortie_de({"magick", "identify", "-format", "%wx%h", p.string() + "[0]"});
}

std::string pixel(const fs::path& p, int x, int y) {
  return sortie_de({"magick", p.string() + "[0]", "-format",
                    "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"});
}

// A black picture with a red pixel at (x, y).
fs::path marquee(const tests::DossierTemporaire& d, const std::string& nom, int l, int h, int x,
                 int y) {
  const fs::path p = d / nom;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns a path.
  EXPECT_EQ(tests::executer({"convert", "-size", std::to_string(l) + "x" + std::to_string(h),
                             "xc:black", "-fill", "red", "-draw",
                             "point " + std::to_string(x) + "," + std::to_string(y), p.string()}),
            0);
  return p;
}

ResultatV<Chemins> rogner(const Chemins& fichiers, const Json& options) {
  return appliquer_outil(tests::HorsTache(), "cropImage", fichiers, options, [](float) {});
}

TEST(ArgumentsRognage, SixArguments) {
  // The frame is x, y, width, height, written as 800x600+40+25. The percent sign of the input is
  // doubled so that ImageMagick does not take %d for a frame number. Turning comes before cropping
  // because the frame is given on the upright picture, and +repage drops the offset that -crop
  // leaves on the canvas.
  EXPECT_EQ(arguments_rognage("/a/p%d.jpg", "/a/s.jpg", {40, 25, 800, 600}),
            (std::vector<std::string>{"/a/p%%d.jpg[0]", "-auto-orient", "-crop", "800x600+40+25",
                                      "+repage", "/a/s.jpg"}));
}

TEST(Rognage, ImageDeTailleNulle) {
  EntreesOutils e;
  // These replaced entries stand in for the disk, so /a.png need not exist. A 0x0 picture leaves
  // no pixel for the frame to hold.
  e.dimensions_image = [](NumeroTache, const fs::path&) {
    return ResultatV<EntreesOutils::Dimensions>(EntreesOutils::Dimensions{0, 0});
  };
  e.extension_sortie_image = [](const fs::path&) { return std::string("png"); };
  bool ecrit = false;
  // The writer would succeed if it were reached, so the flag shows that the refusal comes before
  // any writing.
  e.creer_sortie_image = [&](ContexteTache&, const fs::path& p, std::string_view, std::string_view,
                             uint32_t, uint32_t, uint32_t, uint32_t) {
    ecrit = true;
    return ResultatV<fs::path>(p);
  };
  auto r = appliquer_outil(tests::HorsTache(), "cropImage", {"/a.png"},
                           Json{{"x", 0}, {"y", 0}, {"largeur", 10}, {"hauteur", 10}}, {}, e);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(texte(r.erreur()), "non pris en charge : cadre de rognage vide");
  EXPECT_FALSE(ecrit);
}

TEST(Rognage, MemeCadreEnProportion) {
  tests::DossierTemporaire d;
  const auto a = marquee(d, "a.png", 400, 300, 100, 50);
  const auto b = marquee(d, "b.png", 200, 150, 50, 25);
  const auto c = marquee(d, "c 100%.png", 400, 300, 100, 50);
  // The frame is in pixels of the first file, 400x300, and each axis is scaled separately for the
  // others. Here x = 100 x 150 / 400 = 37.5, rounded to 38, and y = 50 x 200 / 300 = 33.3, rounded
  // to 33, which is where the red pixel is placed. The size becomes 75x100.
  const auto p = marquee(d, "portrait.png", 150, 200, 38, 33);
  auto r = rogner({a, b, c, p}, Json{{"x", 100}, {"y", 50}, {"largeur", 200}, {"hauteur", 150}});
  ASSERT_TRUE(r.ok()) << texte(r.erreur());
  ASSERT_EQ(r.valeur().size(), 4u);
  EXPECT_EQ(r.valeur()[0], d / "a Rogné.png");
  EXPECT_EQ(r.valeur()[2], d / "c 100% Rogné.png");
  const char* tailles[] = {"200x150", "100x75", "200x150", "75x100"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(taille(r.valeur()[i]), tailles[i]) << i;
    // Size alone would not reveal a frame shifted by one pixel. The red mark must land exactly in
    // the corner, and its neighbour must stay black, which also shows that nothing was resampled.
    EXPECT_EQ(pixel(r.valeur()[i], 0, 0), "srgb(255,0,0)") << i;
    EXPECT_EQ(pixel(r.valeur()[i], 1, 1), "srgb(0,0,0)") << i;
  }

  // x beyond the picture: the last column, one pixel wide.
  auto bord = rogner({a}, Json{{"x", 5000}, {"y", 0}, {"largeur", 200}, {"hauteur", 150}});
  ASSERT_TRUE(bord.ok()) << texte(bord.erreur());
  // On a picture 400 wide, x is held at 399, which leaves a width of 1, while the height keeps its
  // full 150.
  EXPECT_EQ(taille(bord.valeur()[0]), "1x150");
}

TEST(Rognage, OrientationExifEtVignette) {
  if (!tests::programme_present("exiftool")) GTEST_SKIP() << "exiftool absent";
  tests::DossierTemporaire d;
  // Stored 300x200, left half red, right half blue, with a thumbnail; shown turned clockwise,
  // so the displayed picture is 200x300 with red on top.
  const auto photo = d / "photo.jpg";
  ASSERT_EQ(tests::executer({"convert", "-size", "150x200", "xc:red", "-size", "150x200",
                             "xc:blue", "+append", "-quality", "95", photo.string()}),
            0);
  const auto vignette = d / "vignette.jpg";
  ASSERT_EQ(tests::executer({"convert", "-size", "160x120", "xc:green", vignette.string()}), 0);
  // The # writes the orientation as a raw number, 6 being a clockwise quarter turn for display,
  // and <= loads the thumbnail from a file. Without -overwrite_original, exiftool would leave a
  // backup copy that breaks the folder listing below.
  ASSERT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-Orientation#=6",
                             "-ThumbnailImage<=" + vignette.string(), photo.string()}),
            0);
  // Makes sure the thumbnail is really there, or the check for its absence after the crop would
  // prove nothing.
  ASSERT_FALSE(sortie_de({"exiftool", "-ThumbnailImage", photo.string()}).empty());

  auto dim = dimensions_image(hors_tache, photo);
  ASSERT_TRUE(dim.ok()) << texte(dim.erreur());
  // Width and height are those of the turned picture, the same space in which the frame is
  // expressed.
  EXPECT_EQ(dim.valeur(), (DimensionsImage{200, 300}));

  auto r = rogner({photo}, Json{{"x", 0}, {"y", 0}, {"largeur", 200}, {"hauteur", 140}});
  ASSERT_TRUE(r.ok()) << texte(r.erreur());
  const auto sortie = r.valeur()[0];
  EXPECT_EQ(sortie, d / "photo Rogné.jpg");
  EXPECT_EQ(taille(sortie), "200x140");
  // Red fills the displayed rows 0 to 149, so row 130 lies inside it; a turn the wrong way would
  // put blue there. The prefix accepts a red value of 250 to 255, as JPEG is lossy.
  EXPECT_TRUE(pixel(sortie, 100, 130).starts_with("srgb(25")) << pixel(sortie, 100, 130);
  EXPECT_EQ(sortie_de({"exiftool", "-ThumbnailImage", "-PreviewImage", sortie.string()}), "");
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"photo Rogné.jpg", "photo.jpg", "vignette.jpg"}));
}

TEST(Rognage, HeicEtSvg) {
  if (!tests::programme_present("heif-enc")) GTEST_SKIP() << "heif-enc absent";
  tests::DossierTemporaire d;
  const auto png = marquee(d, "source.png", 64, 48, 10, 8);
  const auto heic = d / "photo.heic";
  ASSERT_EQ(tests::executer({"heif-enc", "-q", "90", "-o", heic.string(), png.string()}), 0);
  // The PNG only feeds the encoder; left in place, it would appear in the final listing.
  fs::remove(png);
  const auto svg = d.ecrire("dessin.svg",
                            "<svg xmlns='http://www.w3.org/2000/svg' width='80' height='60'>"
                            "<rect width='80' height='60' fill='#0000ff'/></svg>");
  auto r = rogner({heic, svg}, Json{{"x", 8}, {"y", 4}, {"largeur", 32}, {"hauteur", 24}});
  ASSERT_TRUE(r.ok()) << texte(r.erreur());
  EXPECT_EQ(r.valeur()[0], d / "photo Rogné.heic");
  // The HEIC output is read with heif-info, and its size is looked for anywhere in the report.
  EXPECT_NE(sortie_de({"heif-info", r.valeur()[0].string()}).find("32x24"), std::string::npos)
      << sortie_de({"heif-info", r.valeur()[0].string()});
  // A cropped SVG comes out as a PNG, whereas the HEIC keeps its own format.
  EXPECT_EQ(r.valeur()[1], d / "dessin Rogné.png");
  // The frame was set on the 64x48 HEIC, so the 80x60 drawing scales it by 1.25: 32x24 becomes
  // 40x30.
  EXPECT_EQ(taille(r.valeur()[1]), "40x30");
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"dessin Rogné.png", "dessin.svg",
                                                   "photo Rogné.heic", "photo.heic"}));
}

}  // namespace
}  // namespace vireol
