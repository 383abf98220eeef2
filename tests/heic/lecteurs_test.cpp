// Real encodes read back by independent HEIF readers (heif-info, heif-convert).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "commun/fixtures.hpp"
#include "images/outils_test.hpp"
#include "moteurs/images/heic.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::sortie_de;

// Raw 8-bit pixels of an image (`format` "rgb24", "gray"...), as FFmpeg decodes them.
std::string pixels(const fs::path& image, const std::string& format) {
  return sortie_de({"ffmpeg", "-hide_banner", "-v", "error", "-i", "file:" + image.string(),
                    "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", format, "-"});
}

// Mean absolute difference per byte: 10 20 against 12 1c in hexadecimal gives (2 + 4) / 2 = 3.
// Empty or unequal inputs return 1e9, which fails every limit used below and avoids a division by
// zero. The uint8_t casts matter where char is signed: ff and 01 would otherwise differ by 2, not
// 254.
double ecart_moyen(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double somme = 0;
  for (size_t i = 0; i < a.size(); ++i)
    somme += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
  return somme / double(a.size());
}

// Parameters are the width, the height and whether an alpha picture and a colour profile are
// given.
class LecteursHeic : public ::testing::TestWithParam<std::tuple<uint32_t, uint32_t, bool>> {};

TEST_P(LecteursHeic, LuEtDecodeParLesLecteursIndependants) {
  for (const char* p : {"ffmpeg", "heif-info", "heif-convert"})
    if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  auto [largeur, hauteur, avec_alpha] = GetParam();
  tests::DossierTemporaire dossier;
  const std::string taille = std::to_string(largeur) + "x" + std::to_string(hauteur);
  auto png = dossier / "image.png";
  auto alpha = dossier / "alpha.png";
  // The gradient runs from the top left corner to the bottom right one, so pixels differ by
  // position and a displaced picture can raise the mean difference.
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                             "gradients=s=" + taille + ":c0=0xd02010:c1=0x2040c0:x0=0:y0=0:x1=" +
                                 std::to_string(largeur) + ":y1=" + std::to_string(hauteur),
                             "-vf", "format=rgb24", "-frames:v", "1", png.string()}),
            0);
  if (avec_alpha) {
    ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                               "gradients=s=" + taille + ":c0=0xf0f0f0:c1=0x303030", "-vf", "format=gray",
                               "-frames:v", "1", alpha.string()}),
              0);
  }
  // The alpha cases carry a profile too.
  Octets icc = tests::profil_icc("mntr", "RGB ");
  auto heic = dossier / "image.heic";
  auto r = ecrire_heic(hors_tache, png, largeur, hauteur,
                       avec_alpha ? std::optional(alpha) : std::nullopt,
                       avec_alpha ? std::optional(icc) : std::nullopt, heic);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());

  auto info = sortie_de({"heif-info", heic.string()});
  ASSERT_FALSE(info.empty());
  // The size reported must be the picture's own, such as 65x63, with no padding counted.
  EXPECT_NE(info.find("image: " + taille), std::string::npos) << info;
  EXPECT_NE(info.find(avec_alpha ? "alpha channel: yes" : "alpha channel: no"), std::string::npos)
      << info;
  // With an ICC profile the reader reports "prof"; without one, it reports the coded colour
  // description, "nclx".
  EXPECT_NE(info.find(avec_alpha ? "color profile: prof" : "color profile: nclx"),
            std::string::npos)
      << info;

  auto retour = dossier / "retour.png";
  ASSERT_EQ(tests::executer({"heif-convert", heic.string(), retour.string()}), 0);
  // The encoding is lossy, hence a tolerance of 4 levels out of 255 rather than equality. A
  // picture returned with another pixel count fails through the 1e9 result.
  EXPECT_LT(ecart_moyen(pixels(retour, "rgb24"), pixels(png, "rgb24")), 4.0) << taille;
  if (avec_alpha) {
    auto a = pixels(retour, "rgba");
    std::string canal_alpha;
    // In RGBA the alpha values are bytes 3, 7, 11 and so on; gathered alone, they line up with the
    // one-byte gray pixels of alpha.png.
    for (size_t i = 3; i < a.size(); i += 4) canal_alpha += a[i];
    EXPECT_LT(ecart_moyen(canal_alpha, pixels(alpha, "gray")), 2.0) << taille;
  }
  // Only the inputs and the two outputs: no stream file is left.
  EXPECT_EQ(dossier.entrees().size(), avec_alpha ? 4u : 3u);
}

// Covers both sides even, both odd, each side odd alone, and a single pixel, the smallest picture.
INSTANTIATE_TEST_SUITE_P(Tailles, LecteursHeic,
                         ::testing::Values(std::tuple{64u, 64u, false}, std::tuple{64u, 64u, true},
                                           std::tuple{65u, 63u, false}, std::tuple{65u, 63u, true},
                                           std::tuple{64u, 63u, false}, std::tuple{63u, 64u, false},
                                           std::tuple{1u, 1u, false}, std::tuple{1u, 1u, true}));

}  // namespace
}  // namespace vireol
