// The image tools read a HEIC or an AVIF with its alpha channel, as the conversions do: a
// transparent area stays transparent where the output has an alpha channel, and shows what the
// tool lays the picture on (a frame's background, a collage's canvas, a PDF's paper) where it
// has none. Read with ImageMagick 6 alone, that area would turn black.

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <tuple>

#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "images/outils_test.hpp"
#include "outils/dispatcher.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using tests::pixel_rgba;

int octet(const std::string& pixel, size_t i) { return int(uint8_t(pixel[i])); }

// What the source's transparent corner shows in the output.
enum class Coin { Transparent, Vert, Blanc };

// One tool's run on the picture; where the source's transparent corner (0, 0) lands in the
// output, its red square's middle 20 pixels right and 15 down.
struct Cas {
  std::string outil;
  std::function<Json(const fs::path& photo, const std::string& url_calque)> options;
  int x, y;
  Coin coin;
};

const Json vert = {{"type", "couleur"}, {"couleur", "#00ff00"}};

const Cas cas[] = {
    {"editImage", [](const fs::path&, const std::string&) { return Json::object(); }, 0, 0,
     Coin::Transparent},
    {"annotateImage",
     [](const fs::path&, const std::string& calque) {
       return Json{{"calque", calque}};
     },
     0, 0, Coin::Transparent},
    {"redactImage",
     [](const fs::path&, const std::string&) {
       return Json{{"zones", {{{"x", 24}, {"y", 18}, {"largeur", 4}, {"hauteur", 4}}}}};
     },
     0, 0, Coin::Transparent},
    {"cropImage",
     [](const fs::path&, const std::string&) {
       return Json{{"x", 0}, {"y", 0}, {"largeur", 32}, {"hauteur", 24}};
     },
     0, 0, Coin::Transparent},
    {"frameImage",
     [](const fs::path&, const std::string&) {
       return Json{{"fond", vert}, {"marge", 10}, {"coins", 0}, {"ombre", 0}};
     },
     10, 10, Coin::Vert},
    {"createCollage",
     [](const fs::path& photo, const std::string&) {
       return Json{{"largeur", 80},
                   {"hauteur", 30},
                   {"fond", "#00ff00"},
                   {"cellules",
                    {{{"fichier", photo.string()},
                      {"x", 40},
                      {"y", 0},
                      {"largeur", 40},
                      {"hauteur", 30}}}}};
     },
     40, 0, Coin::Vert},
    // A page of the picture's size (72 pixels per inch), drawn on white paper.
    {"createPDF", [](const fs::path&, const std::string&) { return Json::object(); }, 0, 0,
     Coin::Blanc},
};

// One test per tool and source format, so that ctest runs them side by side.
class TransparenceOutils : public ::testing::TestWithParam<std::tuple<std::string, size_t>> {};

TEST_P(TransparenceOutils, TransparenceGardee) {
  for (const char* p : {"convert", "heif-enc", "heif-convert", "pdftoppm"})
    if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  const auto& [format, rang] = GetParam();
  const Cas& c = cas[rang];
  tests::DossierTemporaire d;
  const auto lectures = d / "lectures";
  fs::create_directory(lectures);
  // 40 by 30, transparent but for an opaque red square from (10, 8) to (30, 22).
  const auto png = lectures / "modele.png";
  ASSERT_EQ(tests::executer({"convert", "-size", "40x30", "xc:none", "-fill", "#ff0000", "-draw",
                             "rectangle 10,8 30,22", "png32:" + png.string()}),
            0);
  const auto photo = d / ("photo." + format);
  std::vector<std::string> encodage{"heif-enc", "-q", "90", "-o", photo.string(), png.string()};
  if (format == "avif") encodage.insert(encodage.begin() + 1, "-A");
  ASSERT_EQ(tests::executer(encodage), 0);
  // A transparent layer with one blue dot, away from the points looked at.
  const auto calque = lectures / "calque.png";
  ASSERT_EQ(tests::executer({"convert", "-size", "40x30", "xc:none", "-fill", "#0000ff", "-draw",
                             "point 35,25", "png32:" + calque.string()}),
            0);
  const std::string url_calque =
      "data:image/png;base64," + tests::base64(tests::lire_fichier(calque));

  auto r = appliquer_outil(tests::HorsTache(), c.outil, {photo}, c.options(photo, url_calque), {});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  ASSERT_EQ(r.valeur().size(), 1u);
  fs::path sortie = r.valeur()[0];
  if (sortie.extension() == ".pdf") {
    const fs::path page = lectures / "page";
    ASSERT_EQ(tests::executer(
                  {"pdftoppm", "-r", "72", "-png", "-singlefile", sortie.string(), page.string()}),
              0);
    sortie = page.string() + ".png";
  }
  const std::string coin = pixel_rgba(sortie, c.x, c.y, lectures);
  const std::string carre = pixel_rgba(sortie, c.x + 20, c.y + 15, lectures);
  ASSERT_EQ(coin.size(), 4u) << coin;
  ASSERT_EQ(carre.size(), 4u) << carre;
  // The picture is there: its square red and opaque.
  EXPECT_GE(octet(carre, 0), 220);
  EXPECT_LE(octet(carre, 1), 40);
  EXPECT_GE(octet(carre, 3), 250);
  if (c.coin == Coin::Transparent) {
    EXPECT_LE(octet(coin, 3), 8) << "coin opaque";
  } else {
    // Green, or white: red and blue as high as green.
    const int rouge_bleu = c.coin == Coin::Vert ? 0 : 255;
    EXPECT_NEAR(octet(coin, 0), rouge_bleu, 40) << "coin";
    EXPECT_GE(octet(coin, 1), 215) << "coin";
    EXPECT_NEAR(octet(coin, 2), rouge_bleu, 40) << "coin";
  }
}

INSTANTIATE_TEST_SUITE_P(
    ParOutil, TransparenceOutils,
    ::testing::Combine(::testing::Values("heic", "avif"),
                       ::testing::Range(size_t(0), std::size(cas))),
    [](const ::testing::TestParamInfo<TransparenceOutils::ParamType>& parametre) {
      return std::get<0>(parametre.param) + "_" + cas[std::get<1>(parametre.param)].outil;
    });

}  // namespace
}  // namespace vireol
