// The frame and collage tools: argument tables, the golden geometry shared with the page tests,
// the checks made before anything is written, and real compositions probed pixel by pixel.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "images/outils_test.hpp"
#include "moteurs/images/collage.hpp"
#include "moteurs/images/fond.hpp"
#include "outils/dispatcher.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Liste = std::vector<std::string>;
using options::Fond;
using options::OptionsCadre;
using options::OptionsCollage;
using tests::contient;
using tests::sortie_de;

std::string texte(const Erreur& e) { return afficher_erreur(e); }

// VIREOL_SOURCES must be set to the root of the source tree, as its value goes straight into a
// std::string. A missing file gives the parser empty input, which throws and fails the test.
Json golden(const std::string& nom) {
  std::ifstream f(std::string(std::getenv("VIREOL_SOURCES")) + "/tests/donnees/" + nom);
  return Json::parse(f);
}

// Reads one pixel of the first frame as "r,g,b" text. int() drops the fraction, so a channel may
// read one below its rounded value.
std::string pixel(const fs::path& p, int x, int y) {
  return sortie_de({"magick", p.string() + "[0]", "-format",
                    "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "-crop",
                    "1x1+" + std::to_string(x) + "+" + std::to_string(y), "info:"});
}

// Each channel within `ecart` of the expected one.
bool proche(const std::string& lu, std::array<int, 3> attendu, int ecart = 12) {
  int c[3];
  // Text without three numbers, such as the empty output of a failed command, counts as not near.
  if (std::sscanf(lu.c_str(), "%d,%d,%d", &c[0], &c[1], &c[2]) != 3) return false;
  for (int i = 0; i < 3; ++i)
    if (std::abs(c[i] - attendu[i]) > ecart) return false;
  return true;
}

// A plain unweighted sum from 0 to 765, fit for comparing two pixels of one picture; -1 means that
// the text could not be read.
int luminance(const std::string& lu) {
  int r, g, b;
  return std::sscanf(lu.c_str(), "%d,%d,%d", &r, &g, &b) == 3 ? r + g + b : -1;
}

TEST(GeometrieFond, TablePartagee) {
  // Each entry gives the photo's size, the margin and the ratio, then the canvas size and the
  // photo's offset on it.
  for (const auto& c : golden("fond_geometrie.json")) {
    auto g = geometrie_fond(c["l"], c["h"], c["marge"], c["ratio"]);
    ASSERT_TRUE(g.ok()) << c.dump();
    EXPECT_EQ(g.valeur(), (GeometrieFond{c["largeur"], c["hauteur"], c["x"], c["y"]})) << c.dump();
  }
  // A word, a wrong separator, a zero, a missing side and letters: each is refused, and the
  // message repeats the ratio as it was given.
  for (std::string r : {"carré", "16-9", "0:1", "1:", "a:b"}) {
    auto g = geometrie_fond(400, 300, 0, r);
    ASSERT_FALSE(g.ok()) << r;
    EXPECT_EQ(texte(g.erreur()), "non pris en charge : ratio " + r);
  }
}

TEST(ArgumentsFond, Table) {
  // With the default options the canvas is exactly the photo's size, white, with the photo at +0+0
  // and neither mask nor shadow. The closing "-alpha off" leaves the output opaque.
  OptionsCadre o;
  auto a = arguments_fond("/e/p.jpg", "/s/o.jpg", o, 400, 300, std::nullopt);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.valeur(), (Liste{"-size", "400x300", "xc:#ffffff", "-alpha", "off", "(",
                               "/e/p.jpg[0]", "-auto-orient", "-alpha", "set", ")", "-geometry",
                               "+0+0", "-compose", "Over", "-composite", "-alpha", "off",
                               "/s/o.jpg"}));

  // Values out of range are brought back rather than refused. A radius of 500 becomes 150, half
  // the photo's 300 height, and the angle -90 becomes 270. The shadow of 20 is the photo's shape
  // moved 7 pixels down and blurred by 10.0, half of 20. The glow is centred at 0.8 * 400 = 320
  // and 0.15 * 300 = 45, and fades to its own colour at zero alpha.
  o.coins = 500;
  o.ombre = 20;
  o.fond.variante = Fond::Degrade{{"#AA0000", "#0000aa"}, -90, "#ffffff"};
  auto b = arguments_fond("/e/p.jpg", "/s/o.jpg", o, 400, 300, std::nullopt).valeur();
  auto trouve = [&](const std::string& s) { return std::find(b.begin(), b.end(), s) != b.end(); };
  EXPECT_TRUE(trouve("gradient:angle=270"));
  EXPECT_TRUE(trouve("gradient:#aa0000-#0000aa"));
  EXPECT_TRUE(trouve("gradient:center=320,45"));
  EXPECT_TRUE(trouve("gradient:radii=220,220"));
  EXPECT_TRUE(trouve("radial-gradient:#ffffff-#ffffff00"));
  EXPECT_TRUE(trouve("roundrectangle 0,7 399,306 150,150"));
  EXPECT_TRUE(trouve("0x10.0"));
  EXPECT_TRUE(trouve("roundrectangle 0,0 399,299 150,150"));
  // An angle above a full turn wraps as well: 450 - 360 = 90. Without corners the shadow is drawn
  // as a plain rectangle, at the same 7-pixel offset.
  o.fond.variante = Fond::Degrade{{"#aa0000", "#0000aa"}, 450, std::nullopt};
  o.coins = 0;
  auto c = arguments_fond("/e/p.jpg", "/s/o.jpg", o, 400, 300, std::nullopt).valeur();
  EXPECT_NE(std::find(c.begin(), c.end(), "gradient:angle=90"), c.end());
  EXPECT_NE(std::find(c.begin(), c.end(), "rectangle 0,7 399,306"), c.end());

  OptionsCadre flou;
  flou.fond.variante = Fond::Flou{};
  // The blurred background starts from a copy of the photo at a tenth of its size, with a floor of
  // 8 per side: 1200x800 gives 120x80, while 60x50 would give 6x5 and so becomes 8x8.
  auto reduction = [&](uint32_t w, uint32_t h) {
    auto args = arguments_fond("/e/p.jpg", "/s/o.jpg", flou, w, h, std::nullopt).valeur();
    return tests::valeur_apres(args, "-resize");
  };
  EXPECT_EQ(reduction(60, 50), "8x8^");
  EXPECT_EQ(reduction(1200, 800), "120x80^");

  // The last argument is nullopt, so an image background has nothing to draw and the call returns
  // an error instead of arguments.
  OptionsCadre image;
  image.fond.variante = Fond::Image{};
  EXPECT_EQ(texte(arguments_fond("/e/p.jpg", "/s/o.jpg", image, 60, 50, std::nullopt).erreur()),
            "non pris en charge : image de fond absente");
  // The ratio widens the canvas from the photo's height: 300 * 100000 = 30000000, refused while
  // the arguments are built, before any command runs.
  OptionsCadre geant;
  geant.ratio = "100000:1";
  EXPECT_EQ(texte(arguments_fond("/e/p.jpg", "/s/o.jpg", geant, 400, 300, std::nullopt).erreur()),
            "non pris en charge : toile de 30000000x300");
  OptionsCadre mauvaise;
  mauvaise.fond.variante = Fond::Couleur{"#fff"};
  EXPECT_EQ(texte(arguments_fond("/e/p.jpg", "/s/o.jpg", mauvaise, 4, 3, std::nullopt).erreur()),
            "non pris en charge : couleur #fff");
}

// The coder prefix comes from the leading bytes and never from a file name. SVG, XML and
// ImageMagick drawing commands give no prefix, which is how a background that is not a raster
// picture gets refused.
TEST(CodeurRaster, Signatures) {
  auto octets = [](std::string s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  EXPECT_EQ(codeur_raster(octets("\x89PNG\r\n")), "png:");
  EXPECT_EQ(codeur_raster(octets("\xFF\xD8\xFF\xE0")), "jpeg:");
  EXPECT_EQ(codeur_raster(octets("RIFF1234WEBPVP8 ")), "webp:");
  // The explicit length of 12 keeps the leading zero bytes, at which a plain C string would end.
  // The literal is split because the "f" of "ftyp" is a hex digit and would be swallowed by the
  // \x1c escape.
  EXPECT_EQ(codeur_raster(octets(std::string("\0\0\0\x1c" "ftypheic", 12))), "heic:");
  EXPECT_EQ(codeur_raster(octets(std::string("\0\0\0\x1c" "ftypavif", 12))), "avif:");
  EXPECT_EQ(codeur_raster(octets("<svg xmlns=")), std::nullopt);
  EXPECT_EQ(codeur_raster(octets("push graphic-context")), std::nullopt);
  EXPECT_EQ(codeur_raster(octets("<?xml version")), std::nullopt);
}

// Each test gets a fresh folder with a flat red 200x100 photo, so output names and folder listings
// do not depend on the other tests.
class FondReel : public ::testing::Test {
 protected:
  tests::DossierTemporaire d;
  fs::path photo;
  void SetUp() override {
    photo = d / "photo.png";
    ASSERT_EQ(tests::executer({"convert", "-size", "200x100", "xc:#ff0000", photo.string()}), 0);
  }
};

TEST_F(FondReel, CouleurCoinsOmbreEtDegrade) {
  Json o{{"fond", {{"type", "couleur"}, {"couleur", "#0000FF"}}},
         {"marge", 40}, {"coins", 30}, {"ombre", 24}};
  // The second file is not a picture at all: the call still succeeds because the frame tool works
  // on the first file.
  auto r = appliquer_outil(tests::HorsTache(), "frameImage",
                           {photo, d.ecrire("autre.png", "ignorée")}, o, {});
  ASSERT_TRUE(r.ok()) << texte(r.erreur());
  const auto s = r.valeur()[0];
  EXPECT_EQ(s, d / "photo Fond.png");
  // 200 + 2 * 40 = 280 wide and 100 + 2 * 40 = 180 high.
  EXPECT_EQ(sortie_de({"magick", "identify", "-format", "%wx%h", s.string()}), "280x180");
  // The photo covers x 40-239 and y 40-139. With a radius of 30, (41,41) lies outside the rounded
  // corner, about 41 pixels from its centre at (70,70). The two shadow probes, y 145 and y 34, are
  // both 6 pixels away from the photo's edge, so their difference comes from the shadow's downward
  // shift.
  EXPECT_TRUE(proche(pixel(s, 5, 5), {0, 0, 255}));       // margin
  EXPECT_TRUE(proche(pixel(s, 140, 90), {255, 0, 0}));    // centre
  EXPECT_FALSE(proche(pixel(s, 41, 41), {255, 0, 0}));    // a cut corner
  // The shadow falls down: darker below the photo than above it.
  EXPECT_LT(luminance(pixel(s, 140, 145)), luminance(pixel(s, 140, 34)));

  // The margin of 100 makes a 400x300 canvas with the photo at x 100-299 and y 100-199, which
  // leaves the glow's centre at (320,45) uncovered.
  Json g{{"fond", {{"type", "degrade"}, {"couleurs", {"#000000", "#ffffff"}}, {"angle", 180},
                   {"lueur", "#00ff00"}}},
         {"marge", 100}};
  auto rg = appliquer_outil(tests::HorsTache(), "frameImage", {photo}, g, {});
  ASSERT_TRUE(rg.ok()) << texte(rg.erreur());
  const auto sg = rg.valeur()[0];
  // The first output is still in the folder, so this one takes the next free number instead of
  // overwriting it.
  EXPECT_EQ(sg, d / "photo Fond 2.png");
  EXPECT_TRUE(proche(pixel(sg, 20, 2), {0, 0, 0}, 20));       // top: first colour
  EXPECT_TRUE(proche(pixel(sg, 20, 297), {255, 255, 255}, 20)); // bottom: second colour
  EXPECT_TRUE(proche(pixel(sg, 320, 45), {0, 255, 0}, 40));   // the glow at (0.8 W, 0.15 H)
}

TEST_F(FondReel, ImageDeFondEtRefus) {
  const auto vert = d / "vert.png";
  ASSERT_EQ(tests::executer({"convert", "-size", "30x30", "xc:#00ff00", vert.string()}), 0);
  auto r = appliquer_outil(
      tests::HorsTache(), "frameImage", {photo},
      Json{{"fond", {{"type", "image"}, {"chemin", vert.string()}}}, {"marge", 10}}, {});
  ASSERT_TRUE(r.ok()) << texte(r.erreur());
  EXPECT_TRUE(proche(pixel(r.valeur()[0], 3, 3), {0, 255, 0}));
  // Removed so that the listing at the end of the test holds nothing but input files, and any
  // output left by a refused call would show.
  fs::remove(r.valeur()[0]);

  // Vector drawings sent as the background are refused, whatever their name.
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'/>";
  // The same refusal is expected for an SVG in a data URL, an SVG named .png and a drawing script
  // named .mvg, since the content decides.
  for (const Json& fond : {Json{{"type", "image"}, {"donnees", "data:image/svg+xml;base64,PHN2ZyB4bWxucz0naHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmcnLz4="}},
                           Json{{"type", "image"}, {"chemin", d.ecrire("f.png", svg).string()}},
                           Json{{"type", "image"}, {"chemin", d.ecrire("g.mvg", "viewbox 0 0 1 1").string()}}}) {
    auto e = appliquer_outil(tests::HorsTache(), "frameImage", {photo}, Json{{"fond", fond}}, {});
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(texte(e.erreur()), "non pris en charge : image de fond illisible");
  }
  auto geant =
      appliquer_outil(tests::HorsTache(), "frameImage", {photo}, Json{{"ratio", "100000:1"}}, {});
  // Here the photo is 100 high, so the width asked for is 100 * 100000 = 10000000.
  EXPECT_EQ(texte(geant.erreur()), "non pris en charge : toile de 10000000x100");
  EXPECT_EQ(d.entrees(), (Liste{"f.png", "g.mvg", "photo.png", "vert.png"}));
}

TEST(Collage, VerificationsAvantTout) {
  tests::DossierTemporaire d;
  // One byte of text, not a picture: the errors below must therefore come from the options, before
  // the file is decoded.
  const auto a = d.ecrire("a.png", "x");
  struct Cas {
    Json options;
    std::string attendu;
  } cas[] = {
      {Json{{"largeur", 0}, {"hauteur", 600}, {"cellules", {{{"fichier", "/ailleurs"}, {"x", 0}, {"y", 0}, {"largeur", 1}, {"hauteur", 1}}}}},
       "toile de 0x600"},
      {Json{{"largeur", 20000}, {"hauteur", 600}}, "toile de 20000x600"},
      {Json{{"largeur", 100}, {"hauteur", 100}, {"cellules", {{{"fichier", "/ailleurs/b.png"}, {"x", 0}, {"y", 0}, {"largeur", 1}, {"hauteur", 1}}}}},
       "fichier hors sélection : /ailleurs/b.png"},
      {Json{{"largeur", 100}, {"hauteur", 100}, {"fond", "blanc"}}, "couleur blanc"},
  };
  for (const auto& c : cas) {
    auto r = appliquer_outil(tests::HorsTache(), "createCollage", {a}, c.options, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(texte(r.erreur()), "non pris en charge : " + c.attendu);
  }
  // After four refusals the folder still holds nothing but the input.
  EXPECT_EQ(d.entrees(), Liste{"a.png"});
}

TEST(Collage, ArgumentsEtTablePartagee) {
  OptionsCollage o;
  o.largeur = 2048;
  o.hauteur = 2048;
  o.coins = 0.3;
  // Fractional cells are rounded to whole pixels and kept valid: x -10.4 becomes 0, y 20.5 becomes
  // 21, the width 300.5 becomes 301 and the height 0.2 is raised to 1. The radius 0.3 rounds to 0.
  o.cellules = {{"/e/a.png", -10.4, 20.5, 300.5, 0.2}};
  auto a = arguments_collage("/s/c.jpg", o, nullptr).valeur();
  // The mask ends at 300,0 because draw coordinates are inclusive on a 301x1 cell. "+gravity"
  // undoes the centring used for the crop; without it the +0+21 offset would be counted from the
  // canvas centre and not from its top left corner.
  EXPECT_EQ(a, (Liste{"-size", "2048x2048", "xc:#ffffff", "(", "/e/a.png[0]", "-auto-orient",
                      "-alpha", "set", "-background", "none", "-resize", "301x1^", "-gravity",
                      "center", "-extent", "301x1", "(", "+clone", "-alpha", "transparent",
                      "-fill", "white", "-draw", "roundrectangle 0,0 300,0 0,0", ")", "-compose",
                      "DstIn", "-composite", "-compose", "Over", "+gravity", ")", "-geometry",
                      "+0+21", "-compose", "Over", "-composite", "-alpha", "off", "-quality", "92",
                      "/s/c.jpg"}));

  // Fitted cells with corners are cut on the fitted size.
  o.ajustement = "adapter";
  o.coins = 12;
  o.cellules = {{"/e/a.png", 0, 0, 100, 100}};
  // Fitting needs the picture's real size, which this function supplies. 300x200 fitted into
  // 100x100 gives 100x67, so the mask ends at 99,66 and the corners are cut on the picture rather
  // than on the empty part of its cell. The filling mode above did without it and took nullptr.
  auto b = arguments_collage("/s/c.jpg", o, [](const fs::path&) {
             return ResultatV<DimensionsImage>(DimensionsImage{300, 200});
           }).valeur();
  EXPECT_NE(std::find(b.begin(), b.end(), "roundrectangle 0,0 99,66 12,12"), b.end());

  for (const auto& c : golden("collage_disposition.json")) {
    OptionsCollage g;
    g.largeur = c["largeur"];
    g.hauteur = c["hauteur"];
    for (const auto& cel : c["cellules"]) g.cellules.push_back({"/e/a.png", cel[0], cel[1], cel[2], cel[3]});
    auto args = arguments_collage("/s/c.jpg", g, nullptr).valeur();
    // Each entry holds the whole-pixel x, y, width and height expected for a cell. The offset and
    // the size are looked up separately among the arguments, so their pairing is not checked.
    for (const auto& e : c["envoyees"]) {
      const std::string geo = "+" + std::to_string(int(e[0])) + "+" + std::to_string(int(e[1]));
      const std::string T = std::to_string(int(e[2])) + "x" + std::to_string(int(e[3]));
      auto p = std::find(args.begin(), args.end(), geo);
      ASSERT_NE(p, args.end()) << c.dump() << " " << geo;
      EXPECT_NE(std::find(args.begin(), args.end(), T), args.end()) << T;
    }
  }
}

TEST(Collage, TroisAplatsReels) {
  tests::DossierTemporaire d;
  auto plat = [&](const std::string& nom, const std::string& taille, const std::string& couleur) {
    // EXPECT rather than ASSERT, since the lambda returns a path and ASSERT needs a void function.
    EXPECT_EQ(tests::executer({"convert", "-size", taille, "xc:" + couleur, (d / nom).string()}), 0);
    return d / nom;
  };
  const auto rouge = plat("rouge.png", "300x100", "#ff0000");
  const auto vert = plat("vert.webp", "100x100", "#00ff00");
  const auto bleu = plat("bleu.bmp", "100x300", "#0000ff");
  // The cells stand side by side on x 0-199, 200-299 and 300-399. The pictures differ in format
  // and in shape, and each is fitted whole and centred in its cell.
  Json o{{"largeur", 400}, {"hauteur", 200}, {"fond", "#ffffff"}, {"coins", 20},
         {"ajustement", "adapter"},
         {"cellules", {{{"fichier", rouge.string()}, {"x", 0}, {"y", 0}, {"largeur", 200}, {"hauteur", 200}},
                       {{"fichier", vert.string()}, {"x", 200}, {"y", 0}, {"largeur", 100}, {"hauteur", 200}},
                       {{"fichier", bleu.string()}, {"x", 300}, {"y", 0}, {"largeur", 100}, {"hauteur", 200}}}}};
  auto r = appliquer_outil(tests::HorsTache(), "createCollage", {rouge, vert, bleu}, o, {});
  ASSERT_TRUE(r.ok()) << texte(r.erreur());
  const auto s = r.valeur()[0];
  // The output takes its name from the first file given and is a JPEG, although none of the inputs
  // is.
  EXPECT_EQ(s, d / "rouge Collage.jpg");
  EXPECT_TRUE(contient(sortie_de({"file", s.string()}), "JPEG"));
  EXPECT_TRUE(proche(pixel(s, 100, 100), {255, 0, 0}));
  EXPECT_TRUE(proche(pixel(s, 250, 100), {0, 255, 0}));
  EXPECT_TRUE(proche(pixel(s, 350, 100), {0, 0, 255}));
  // The fitted red picture is 200x67 centred: bands above and below show the canvas.
  EXPECT_TRUE(proche(pixel(s, 100, 20), {255, 255, 255}));
  // Its rounded corner shows the canvas, the middle of its top edge shows the picture.
  EXPECT_TRUE(proche(pixel(s, 1, 68), {255, 255, 255}, 40)) << pixel(s, 1, 68);
  // The picture's top edge is near (200 - 67) / 2, about row 67, so row 70 is just inside it.
  // Halfway along the width, the 20-pixel corners do not reach.
  EXPECT_TRUE(proche(pixel(s, 100, 70), {255, 0, 0}));

  // No cells at all is accepted and gives a bare canvas. At nearly 30 million pixels it is larger
  // in area than the 20000x600 refused above, so area alone does not decide the limit.
  Json grand{{"largeur", 4096}, {"hauteur", 7282}, {"fond", "#808080"}};
  auto g = appliquer_outil(tests::HorsTache(), "createCollage", {rouge}, grand, {});
  ASSERT_TRUE(g.ok()) << texte(g.erreur());
  EXPECT_EQ(sortie_de({"magick", "identify", "-format", "%wx%h", g.valeur()[0].string()}),
            "4096x7282");
}

}  // namespace
}  // namespace vireol
