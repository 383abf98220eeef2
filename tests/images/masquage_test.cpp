// The redact tool: the arguments of the masks, and real runs that check what the output shows,
// in its pixels and in its metadata.

#include "moteurs/images/masquage.hpp"

#include <gtest/gtest.h>

#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "images/outils_test.hpp"
#include "moteurs/images/reconnaissance.hpp"
#include "outils/dispatcher.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using options::StyleMasque;
using options::Zone;
using tests::sortie_de;
using V = std::vector<std::string>;

std::string texte(const Erreur& e) { return afficher_erreur(e); }

// A solid mask rounds the zone outwards to whole pixels, then cuts it to the picture. In the
// second case only the first of five zones leaves a rectangle: the next two start at x = 100 or y
// = 100, just past the last pixel, the fourth ends at x = -5, and the fifth has no width.
TEST(ArgumentsMasques, Plein) {
  // The zone spans x from -10.5 to 9.5 and y from 3.2 to 8.7, so it covers columns 0 to 9 and rows
  // 3 to 8.
  EXPECT_EQ(arguments_masques({{-10.5, 3.2, 20, 5.5}}, StyleMasque::plein, "#ff0000", 100, 100),
            (V{"-fill", "#ff0000", "-draw", "rectangle 0,3 9,8"}));
  // Cut at the right and bottom edges; outside or empty: nothing.
  EXPECT_EQ(arguments_masques({{90, 95, 30, 30}, {100, 10, 5, 5}, {10, 100, 5, 5},
                               {-20, 10, 15, 5}, {10, 10, 0, 5}},
                              StyleMasque::plein, "#000000", 100, 100),
            (V{"-fill", "#000000", "-draw", "rectangle 90,95 99,99"}));
  // The far edges of the whole-pixel rectangle are exclusive, here 10 and 9. ImageMagick's
  // rectangle includes both corners, so the drawn one ends at 9,8.
  EXPECT_EQ(rectangle_entier({-10.5, 3.2, 20, 5.5}, 100, 100), (RectangleEntier{0, 3, 10, 9}));
}

// A blurred mask shrinks the zone to a few cells, stretches it back and blurs it. The four cases
// fit a cell of a tenth of the longer side, at least 4 pixels, and a blur of 0.8 cell: 200x80
// gives cells of 20, so 10x4 and 16; 30x12 keeps cells of 4, so 7x3 and 3.2. A reduced side never
// falls below 1, as 3x2 shows.
TEST(ArgumentsMasques, Flou) {
  struct Cas {
    Zone zone;
    std::string reduite, rayon;
  };
  for (const Cas& c : {Cas{{5, 7, 30, 12}, "7x3!", "0x3.2"}, Cas{{0, 0, 200, 80}, "10x4!", "0x16"},
                       Cas{{1, 1, 3, 2}, "1x1!", "0x3.2"}, Cas{{0, 0, 60, 10}, "10x1!", "0x4.8"}}) {
    // The result is optional, and may be dereferenced here because each of the four zones lies
    // inside the 1000x1000 picture.
    const auto r = *rectangle_entier(c.zone, 1000, 1000);
    const std::string W = std::to_string(r.x1 - r.x0), H = std::to_string(r.y1 - r.y0);
    // The same offset serves the crop and the composition, which puts the patch back exactly where
    // it was taken.
    const std::string at = "+" + std::to_string(r.x0) + "+" + std::to_string(r.y0);
    // The parentheses work on a clone, so the picture beneath stays whole until -composite.
    // +repage drops the offset the crop leaves behind, and each "!" forces the exact size whatever
    // the proportions.
    EXPECT_EQ(arguments_masques({c.zone}, StyleMasque::flou, "#000000", 1000, 1000),
              (V{"(", "-clone", "0", "-crop", W + "x" + H + at, "+repage", "-scale", c.reduite,
                 "-scale", W + "x" + H + "!", "-blur", c.rayon, ")", "-geometry", at,
                 "-composite"}));
  }
  // A zone wholly outside gives no arguments at all, not even a -composite, which would have no
  // patch to lay down.
  EXPECT_TRUE(arguments_masques({{100, 0, 10, 10}}, StyleMasque::flou, "#000000", 100, 100).empty());
}

TEST(ArgumentsMasques, Commande) {
  // The profile has to come after -strip, which would otherwise remove it with the metadata. The
  // reading arguments pass through as given, with "%%" still doubled.
  EXPECT_EQ(arguments_masquage({"/a/p%%1.jpg[0]", "-auto-orient"}, {"-fill", "#000000"},
                               fs::path("/t/profil.icc"), "/a/s.jpg"),
            (V{"/a/p%%1.jpg[0]", "-auto-orient", "-fill", "#000000", "-strip", "-profile",
               "icc:/t/profil.icc", "/a/s.jpg"}));
  // Without a profile, -strip is followed directly by the output path.
  EXPECT_EQ(arguments_masquage({"/a/p.heic[0]", "-auto-orient", "-colorspace", "sRGB"}, {},
                               std::nullopt, "/a/s.png"),
            (V{"/a/p.heic[0]", "-auto-orient", "-colorspace", "sRGB", "-strip", "/a/s.png"}));
}

// ---------------------------------------------------------------------------------------------
// Real runs.

bool magick_present() { return tests::programme_present("convert"); }

// Runs go through the dispatcher by tool name, so the reading of the JSON options and the naming
// of the outputs are exercised along with the masks. The progress callback does nothing.
ResultatV<Chemins> masquer(const Chemins& fichiers, const Json& options) {
  return appliquer_outil(tests::HorsTache(), "redactImage", fichiers, options, [](float) {});
}

Json zone_json(double x, double y, double l, double h) {
  return Json{{"x", x}, {"y", y}, {"largeur", l}, {"hauteur", h}};
}

// The RGB bytes of a picture.
std::string rgb(const fs::path& image) {
  // The output is raw samples without a header, three bytes per pixel, row after row.
  return sortie_de({"convert", image.string(), "-depth", "8", "rgb:-"});
}

TEST(Masquage, PleinCouvreExactementLeRectangle) {
  if (!magick_present()) GTEST_SKIP();
  tests::DossierTemporaire d;
  const fs::path photo = d / "photo.png";
  ASSERT_EQ(tests::executer({"convert", "-size", "40x30", "gradient:#204060-#a0c0e0", photo.string()}), 0);
  // The second file holds plain text, not a picture, yet the run succeeds with a single output:
  // only the first file is masked.
  auto r = masquer({photo, d.ecrire("autre.png", "ignorée")},
                   Json{{"zones", {zone_json(-10.5, 3.2, 20, 5.5), zone_json(35.2, 25, 10, 10)}},
                        {"couleur", "#FF8000"}});
  ASSERT_TRUE(r.ok()) << texte(r.erreur());
  ASSERT_EQ(r.valeur(), Chemins{d / "photo Masqué.png"});
  const std::string avant = rgb(photo), apres = rgb(r.valeur()[0]);
  ASSERT_EQ(avant.size(), 40u * 30 * 3);
  ASSERT_EQ(apres.size(), avant.size());
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      // The first zone covers columns 0 to 9 and rows 3 to 8. The second, from 35.2 to 45.2 and
      // from 25 to 35, starts at column 35 and is cut by the picture's right and bottom edges.
      const bool dedans = (x < 10 && y >= 3 && y < 9) || (x >= 35 && y >= 25);
      // Pixel (35, 25) starts at byte (25 * 40 + 35) * 3 = 3105.
      const size_t i = (size_t(y) * 40 + x) * 3;
      const std::string lu = apres.substr(i, 3);
      // The length is given because the colour ends with a zero byte, at which a plain C string
      // would stop.
      if (dedans) EXPECT_EQ(lu, std::string("\xff\x80\x00", 3)) << x << "," << y;
      else EXPECT_EQ(lu, avant.substr(i, 3)) << x << "," << y;
    }
  // The folder holds the two inputs and the one output: the source keeps its name and no working
  // file stays behind.
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"autre.png", "photo Masqué.png", "photo.png"}));

  // Without zones the picture is written again as it is.
  auto vide = masquer({photo}, Json{{"zones", Json::array()}});
  ASSERT_TRUE(vide.ok()) << texte(vide.erreur());
  // The name "photo Masqué.png" is taken by the first run, so the new output gets a number instead
  // of replacing it.
  EXPECT_EQ(vide.valeur()[0], d / "photo Masqué 2.png");
  EXPECT_EQ(rgb(vide.valeur()[0]), avant);
}

TEST(Masquage, PleinCouvreAussiLeNoirDUnePhotoCMJN) {
  if (!magick_present()) GTEST_SKIP();
  tests::DossierTemporaire d;
  const fs::path photo = d / "photo.tiff";
  ASSERT_EQ(tests::executer({"convert", "-size", "40x30", "gradient:#ffffff-#000000",
                             "-colorspace", "CMYK", photo.string()}),
            0);
  auto r = masquer({photo}, Json{{"zones", {zone_json(5, 5, 20, 20)}}, {"couleur", "#FF8000"}});
  ASSERT_TRUE(r.ok()) << texte(r.erreur());
  // Seen in RGB the rectangle is the colour (the black channel does not show the picture
  // through it); the rest is untouched.
  auto srgb = [](const fs::path& p) {
    // Both files go through the same conversion to sRGB, so pixels outside the rectangle can be
    // compared for equality.
    return sortie_de({"convert", p.string(), "-colorspace", "sRGB", "-depth", "8", "rgb:-"});
  };
  const std::string avant = srgb(photo), apres = srgb(r.valeur()[0]);
  ASSERT_EQ(apres.size(), 40u * 30 * 3);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const size_t i = (size_t(y) * 40 + x) * 3;
      if (x >= 5 && x < 25 && y >= 5 && y < 25) {
        // The casts keep a byte such as 0xff from being read as -1 where char is signed. The
        // margin of 2 leaves room for the rounding of colour conversions.
        EXPECT_NEAR(uint8_t(apres[i]), 0xff, 2) << x << "," << y;
        EXPECT_NEAR(uint8_t(apres[i + 1]), 0x80, 2) << x << "," << y;
        EXPECT_NEAR(uint8_t(apres[i + 2]), 0x00, 2) << x << "," << y;
      } else {
        EXPECT_EQ(apres.substr(i, 3), avant.substr(i, 3)) << x << "," << y;
      }
    }
}

// The blur's arguments hold no colour, yet an unreadable one is still refused, and no output is
// written.
TEST(Masquage, CouleurRefuseeMemeEnFlou) {
  if (!magick_present()) GTEST_SKIP();
  tests::DossierTemporaire d;
  const fs::path photo = d / "photo.jpg";
  ASSERT_EQ(tests::executer({"convert", "-size", "40x30", "xc:gray", photo.string()}), 0);
  auto r = masquer({photo}, Json{{"zones", {zone_json(0, 0, 10, 10)}}, {"style", "flou"},
                                 {"couleur", "rouge"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(texte(r.erreur()), "non pris en charge : couleur rouge");
  EXPECT_EQ(d.entrees(), std::vector<std::string>{"photo.jpg"});
  // An empty list of files is refused with its own message, even when the options are a null JSON
  // value.
  r = masquer({}, Json{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(texte(r.erreur()), "non pris en charge : aucun fichier");
}

// The detector judges the blur: it finds one face, that zone is masked, and the same detector must
// then find none in the output.
TEST(Masquage, VisageFlouteIntrouvable) {
  const fs::path portrait = "/usr/share/doc/facedetect/examples/grace_hopper_512x512.jpg";
  if (!magick_present() || !fs::exists(portrait) || !fs::exists(modele_visages())) GTEST_SKIP();
  tests::DossierTemporaire d;
  const fs::path photo = d / "portrait.jpg";
  fs::copy_file(portrait, photo);
  auto zones = detecter_zones(hors_tache, photo, "visages");
  ASSERT_TRUE(zones.ok()) << texte(zones.erreur());
  // Exactly one zone is required before the first is read, so an empty result ends the test here.
  ASSERT_EQ(zones.valeur().size(), 1u);
  const Zone& v = zones.valeur()[0];
  auto r = masquer({photo}, Json{{"zones", {zone_json(v.x, v.y, v.largeur, v.hauteur)}},
                                 {"style", "flou"}});
  ASSERT_TRUE(r.ok()) << texte(r.erreur());
  EXPECT_EQ(r.valeur()[0], d / "portrait Masqué.jpg");
  auto apres = detecter_zones(hors_tache, r.valeur()[0], "visages");
  ASSERT_TRUE(apres.ok()) << texte(apres.erreur());
  EXPECT_TRUE(apres.valeur().empty());
}

// ExifTool's view of a file, as "Group:Tag" → value.
Json metadonnees(const fs::path& f) {
  const std::string t = sortie_de({"exiftool", "-j", "-G", "-a", "-b", f.string()});
  // Parsing without exceptions turns unreadable output, such as the empty text of a failed run,
  // into a value that is no array, and the function then returns an empty object.
  auto j = Json::parse(t, nullptr, false);
  return j.is_array() && !j.empty() ? j[0] : Json::object();
}

// The search is in the keys, group included, and not in the values: "GPS" matches
// "EXIF:GPSLatitude" as well as a tag of another group.
bool porte(const Json& m, std::string_view morceau) {
  for (auto& [cle, valeur] : m.items())
    if (cle.find(morceau) != std::string::npos) return true;
  return false;
}

TEST(Masquage, RienNeResteDesMetadonnees) {
  if (!magick_present() || !tests::programme_present("exiftool")) GTEST_SKIP();
  // A real profile: libpng refuses a bare header in a PNG.
  const fs::path profil = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
  if (!fs::exists(profil)) GTEST_SKIP() << "icc-profiles-free absent";
  tests::DossierTemporaire d;
  fs::copy_file(profil, d / "profil.icc");
  ASSERT_EQ(tests::executer({"convert", "-size", "32x24", "xc:navy", (d / "vignette.jpg").string()}), 0);
  const fs::path jpeg = d / "lettre.jpg";
  const fs::path png = d / "note.png";
  ASSERT_EQ(tests::executer({"convert", "-size", "320x240", "gradient:white-navy", "-profile",
                             (d / "profil.icc").string(), jpeg.string()}),
            0);
  // "<=" loads the thumbnail's bytes from a file, and -overwrite_original avoids a backup copy
  // beside the picture. The texts all contain "secret", the word looked for after the run.
  ASSERT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original",
                             "-ThumbnailImage<=" + (d / "vignette.jpg").string(),
                             "-GPSLatitude=48.85", "-GPSLatitudeRef=N", "-GPSLongitude=2.35",
                             "-GPSLongitudeRef=E", "-XMP:Description=secret xmp",
                             "-Comment=secret commentaire", "-EXIF:Artist=secret artiste",
                             jpeg.string()}),
            0);
  ASSERT_EQ(tests::executer({"convert", "-size", "320x240", "gradient:white-navy", "-profile",
                             (d / "profil.icc").string(), png.string()}),
            0);
  ASSERT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original",
                             "-PNG:Description=secret description", "-PNG:Author=secret auteur",
                             "-XMP:Description=secret xmp", png.string()}),
            0);
  const Json avant = metadonnees(jpeg);
  // The tags must be seen in the source first, or their absence from the output would prove
  // nothing.
  ASSERT_TRUE(porte(avant, "ThumbnailImage") && porte(avant, "GPSLatitude") &&
              porte(avant, "XMP") && porte(avant, "Comment"))
      << avant.dump();

  for (const fs::path& f : {jpeg, png}) {
    auto r = masquer({f}, Json{{"zones", {zone_json(10, 10, 50, 20)}}});
    ASSERT_TRUE(r.ok()) << texte(r.erreur());
    const Json m = metadonnees(r.valeur()[0]);
    for (auto& [cle, valeur] : m.items()) {
      EXPECT_EQ(valeur.dump().find("secret"), std::string::npos) << f << " " << cle;
      // rfind from position 0 matches only at the start of the key, so this tests the group and
      // not a tag that merely contains the word.
      EXPECT_EQ(cle.rfind("EXIF:", 0), std::string::npos) << f << " " << cle;
      EXPECT_EQ(cle.rfind("XMP", 0), std::string::npos) << f << " " << cle;
    }
    EXPECT_FALSE(porte(m, "Thumbnail")) << m.dump();
    EXPECT_FALSE(porte(m, "GPS")) << m.dump();
    // The colour profile alone is kept, byte for byte.
    const fs::path extrait = d / ("extrait-" + f.stem().string() + ".icc");
    // Writing to "icc:" extracts the profile embedded in the output. The stem in the file name
    // keeps the two extracts apart.
    ASSERT_EQ(tests::executer({"convert", r.valeur()[0].string(), "icc:" + extrait.string()}), 0)
        << f;
    EXPECT_EQ(tests::lire_fichier(extrait), tests::lire_fichier(d / "profil.icc")) << f;
  }
}

}  // namespace
}  // namespace vireol
