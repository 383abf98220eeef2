// The preview the image windows show of a picture (the command apercu_image), for every format
// the image tools take: read as its conversions read it (a HEIC or an AVIF through libheif's
// decoder, an SVG through the renderer, the others through ImageMagick), upright, of the size the
// tools measure, its colours and its transparency kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commandes/bloquantes.hpp"
#include "commandes/mesures.hpp"
#include "commun/fixtures.hpp"
#include "images/outils_test.hpp"
#include "moteurs/images/conversion.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::pixel_rgba;

// "r,g,b,a" of a pixel within `ecart` of `attendu` (each 0 to 255; a negative value is not
// checked).
::testing::AssertionResult proche(const std::string& rgba, std::vector<int> attendu, int ecart) {
  if (rgba.size() != 4) return ::testing::AssertionFailure() << "pixel illisible";
  for (size_t i = 0; i < 4; ++i) {
    const int lu = uint8_t(rgba[i]);
    if (attendu[i] >= 0 && std::abs(lu - attendu[i]) > ecart)
      return ::testing::AssertionFailure()
             << "canal " << i << " : " << lu << " au lieu de " << attendu[i];
  }
  return ::testing::AssertionSuccess();
}

TEST(ApercusImages, ChaqueFormatLuCommeSesConversions) {
  for (const char* p : {"convert", "heif-enc", "heif-convert", "exiftool"})
    if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  tests::DossierTemporaire d;
  // 60 by 40: a red left half, a transparent (white) right half.
  const fs::path source = d / "source.png";
  ASSERT_EQ(tests::executer({"convert", "-size", "30x40", "xc:#d02020", "-size", "30x40",
                             "xc:#ffffff00", "+append", "+repage", "png32:" + source.string()}),
            0);
  // A program's fixture: its arguments, then the file written (`avant_sortie` before it).
  auto faire = [&](const std::string& nom, std::vector<std::string> arguments,
                   std::vector<std::string> apres = {}) {
    arguments.push_back((d / nom).string());
    arguments.insert(arguments.end(), apres.begin(), apres.end());
    EXPECT_EQ(tests::executer(arguments), 0) << nom;
    return d / nom;
  };
  const std::vector<std::string> aplatie{"convert", source.string(), "-background", "white",
                                         "-flatten"};
  struct Cas {
    fs::path fichier;
    bool alpha;           // the right half stays transparent (else it is white)
    bool tourne = false;  // shown upright from its orientation tag: 40 by 60, red on top
  };
  std::vector<Cas> cas{
      {faire("photo.jpg", aplatie), false},
      {faire("image.png", {"cp", source.string()}), true},
      {faire("image.bmp", aplatie), false},
      {faire("image.webp", {"convert", source.string(), "-define", "webp:lossless=true"}), true},
      {faire("image.tiff", {"convert", source.string()}), true},
      {faire("libheif.heic", {"heif-enc", "-q", "90", "-o"}, {source.string()}), true},
      {faire("image.avif", {"heif-enc", "-A", "-q", "90", "-o"}, {source.string()}), true},
      // A linked picture is left out, as from the PDF: the right half stays transparent.
      {d.ecrire("dessin.svg",
                R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")"
                R"( width="60" height="40"><rect width="30" height="40" fill="#d02020"/>)"
                R"(<image x="30" width="30" height="40" xlink:href="photo.jpg"/></svg>)"),
       true},
      {faire("tournée.jpg", aplatie), false, true},
  };
  EXPECT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-Orientation#=6",
                             (d / "tournée.jpg").string()}),
            0);
  // A phone's: tagged, with a colour profile; and Vireol's own, written from the PNG.
  const fs::path icc = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
  if (fs::exists(icc)) {
    const fs::path profilee = faire("profilée.png", {"convert", source.string(), "-profile",
                                                     icc.string(), "-define", "png:format=png32"});
    cas.push_back({faire("téléphone.heic", {"heif-enc", "-q", "90", "-o"}, {profilee.string()}),
                   true});
    EXPECT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-Make=Appareil",
                               "-GPSLatitude=45.5", "-GPSLatitudeRef=N",
                               (d / "téléphone.heic").string()}),
              0);
  }
  const fs::path vireol = d / "vireol.heic";
  ASSERT_TRUE(convertir_image(hors_tache, source, "heic", vireol).ok());
  cas.push_back({vireol, true});

  MesuresBloquantes m;
  remplir_mesures_bloquantes(m);
  for (const auto& c : cas) {
    SCOPED_TRACE(c.fichier.filename().string());
    auto r = apercu_image(m, hors_tache, c.fichier.string(), std::nullopt, "outil-1");
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    const fs::path png = r.valeur().get<std::string>();
    EXPECT_TRUE(png.filename().string().starts_with("vireol-apercu-")) << png;
    EXPECT_EQ(tests::sortie_de({"identify", "-format", "%m %wx%h", png.string()}),
              c.tourne ? "PNG 40x60" : "PNG 60x40");
    const int ecart = 16;  // lossy formats
    const auto rouge = c.tourne ? pixel_rgba(png, 20, 10, d.chemin()) : pixel_rgba(png, 10, 20, d.chemin());
    EXPECT_TRUE(proche(rouge, {0xd0, 0x20, 0x20, 255}, ecart));
    const auto droite = c.tourne ? pixel_rgba(png, 20, 50, d.chemin()) : pixel_rgba(png, 50, 20, d.chemin());
    EXPECT_TRUE(c.alpha ? proche(droite, {-1, -1, -1, 0}, ecart)
                        : proche(droite, {255, 255, 255, 255}, ecart));
    fs::remove(png);
  }
}

}  // namespace
}  // namespace vireol
