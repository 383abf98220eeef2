// The colours the image tools draw and compose are the sRGB colours asked for, whatever the
// picture's colour space (HEIC's YCbCr, CMYK, 16-bit, grey with a profile); the outputs are read
// back with decoders other than ImageMagick (FFmpeg, libheif's heif-convert).

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "images/outils_test.hpp"
#include "moteurs/images/cadre_outils.hpp"
#include "outils/dispatcher.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Rgb = std::array<int, 3>;
using tests::sortie_de;

// Each row gives a colour space, whether the picture carries an ICC profile, and the exact
// arguments expected. An sRGB picture needs none, profile or not. A CMYK or grey picture with a
// profile is converted through the sRGB profile file. When that file is absent, -colorspace does
// the conversion and +profile then drops the ICC profile, which would no longer describe the
// converted pixels. YCbCr takes the -colorspace road even when a profile is present.
TEST(ConversionSrgb, SelonLEspaceEtLeProfil) {
  const fs::path srgb = "/p/sRGB.icc";
  using V = std::vector<std::string>;
  struct Cas {
    CouleursImage couleurs;
    std::optional<fs::path> srgb;
    V attendu;
  };
  for (const Cas& c : std::vector<Cas>{
           {{"sRGB", false}, srgb, {}},
           {{"sRGB", true}, srgb, {}},
           {{"CMYK", true}, srgb, {"-profile", "/p/sRGB.icc"}},
           {{"Gray", true}, srgb, {"-profile", "/p/sRGB.icc"}},
           {{"CMYK", true}, std::nullopt, {"-colorspace", "sRGB", "+profile", "icc"}},
           {{"CMYK", false}, srgb, {"-colorspace", "sRGB"}},
           {{"Gray", false}, srgb, {"-colorspace", "sRGB"}},
           {{"YCbCr", false}, srgb, {"-colorspace", "sRGB"}},
           {{"YCbCr", true}, srgb, {"-colorspace", "sRGB"}},
       }) {
    EXPECT_EQ(conversion_srgb(c.couleurs, c.srgb), c.attendu)
        << c.couleurs.espace << " " << c.couleurs.profil;
  }
  // The text has the colour space on its first line and a comma-separated profile list on the
  // second. "icc" is found in the middle of that list; an empty or absent second line means no
  // profile.
  EXPECT_EQ(lire_couleurs("CMYK\nexif,icc,xmp"), (CouleursImage{"CMYK", true}));
  EXPECT_EQ(lire_couleurs("YCbCr\n"), (CouleursImage{"YCbCr", false}));
  EXPECT_EQ(lire_couleurs("sRGB"), (CouleursImage{"sRGB", false}));
}

// ---------------------------------------------------------------------------------------------
// Real runs.

struct Image {
  // These stay 0, with rgb empty, when a decode fails, so pixel() then answers -1 for each
  // channel.
  int largeur = 0, hauteur = 0;
  std::string rgb;  // 8-bit RGB, row after row
  // Rows follow each other without padding: in a 64-wide picture, (23,23) starts at byte (23 * 64
  // + 23) * 3 = 4485. x must stay below largeur, since a larger one lands in a later row.
  Rgb pixel(int x, int y) const {
    const size_t i = (size_t(y) * size_t(largeur) + size_t(x)) * 3;
    if (i + 2 >= rgb.size()) return {-1, -1, -1};
    // Through uint8_t because char may be signed: 0xcc would otherwise come out as -52 instead of
    // 204.
    return {uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])};
  }
};

std::string texte(const Rgb& c) {
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// The tolerance is inclusive and applies to each channel alone, so a large error in one channel is
// not averaged away by the two others.
bool proche(const Rgb& a, const Rgb& b, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

// Expects "#" and six hex digits: "#e0301a" gives 224, 48, 26. A short form such as "#fff" makes
// substr throw.
Rgb rgb_de(const std::string& couleur) {
  return {std::stoi(couleur.substr(1, 2), nullptr, 16), std::stoi(couleur.substr(3, 2), nullptr, 16),
          std::stoi(couleur.substr(5, 2), nullptr, 16)};
}

class Couleurs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so a machine without these programs
    // reports a skip and not a failure.
    for (const char* p : {"convert", "ffmpeg", "ffprobe", "heif-enc", "heif-convert"})
      if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  }

  // The pixels as FFmpeg decodes them; a HEIC first through heif-convert.
  Image decoder(const fs::path& fichier) {
    fs::path lisible = fichier;
    if (fichier.extension() == ".heic") {
      // The counter gives each decoded HEIC its own name, so a later decode never reads the PNG
      // left by an earlier one.
      lisible = d / ("decode-" + std::to_string(++n) + ".png");
      EXPECT_EQ(tests::executer({"heif-convert", fichier.string(), lisible.string()}), 0);
    }
    Image image;
    // The nw=1 and nk=1 settings strip the section marks and the key names, leaving the bare width
    // and height, in that order.
    const auto tailles = entiers_du_texte(sortie_de({"ffprobe", "-v", "error", "-show_entries",
                                                     "stream=width,height", "-of",
                                                     "default=nw=1:nk=1", lisible.string()}));
    EXPECT_EQ(tailles.size(), 2u) << fichier;
    // The check above is an EXPECT, because ASSERT cannot be used in a function that returns a
    // value. This return is what keeps the two reads below from going past the end.
    if (tailles.size() != 2) return image;
    image.largeur = int(tailles[0]);
    image.hauteur = int(tailles[1]);
    // Raw rgb24 on standard output has no header, so the size check below holds exactly: 64 by 48
    // pixels make 9216 bytes.
    image.rgb = sortie_de({"ffmpeg", "-v", "error", "-i", lisible.string(), "-frames:v", "1",
                           "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(image.rgb.size(), size_t(image.largeur) * size_t(image.hauteur) * 3) << fichier;
    return image;
  }

  tests::DossierTemporaire d;
  int n = 0;
};

// A flat picture of one colour in each of the colour spaces that ImageMagick reads differently,
// 64 by 48 pixels; its colour as an sRGB viewer shows it, and how far lossy roads may move it.
struct Source {
  std::string nom;
  Rgb couleur;
  int tolerance;
};

// Four source pictures go through the mask, frame and collage tools in three colours, then once
// through annotation. Each output is probed at one point that the tool painted and at one point
// where the source's own colour must have survived.
TEST_F(Couleurs, NoirBlancEtCouleurSurChaqueEspace) {
  const fs::path gris_icc = "/usr/share/color/icc/Gray.icc";
  if (!fs::exists(gris_icc)) GTEST_SKIP() << "icc-profiles-free absent";
  const fs::path png_heic = d / "avant-heic.png";
  // heif-enc reads a palette PNG's colours wrongly: the source is written as true colour.
  ASSERT_EQ(tests::executer({"convert", "-size", "64x48", "xc:#3366cc", "png24:" + png_heic.string()}),
            0);
  ASSERT_EQ(tests::executer({"heif-enc", "-q", "95", "-o", (d / "photo.heic").string(),
                             png_heic.string()}),
            0);
  ASSERT_EQ(tests::executer({"convert", "-size", "64x48", "xc:#3366cc", "-colorspace", "CMYK",
                             "-quality", "95", (d / "cmjn.jpg").string()}),
            0);
  // The png48: prefix fixes 16 bits per channel; the colour itself would fit in 8.
  ASSERT_EQ(tests::executer({"convert", "-size", "64x48", "xc:#3366cc", "-depth", "16",
                             "png48:" + (d / "seize.png").string()}),
            0);
  // The picture has no profile yet, so -profile attaches Gray.icc without converting the pixels:
  // the stored value stays 128.
  ASSERT_EQ(tests::executer({"convert", "-size", "64x48", "xc:#808080", "-colorspace", "Gray",
                             "-profile", gris_icc.string(), (d / "gris.png").string()}),
            0);
  // These four checks prove that the sources really are in the spaces meant. If a tool had quietly
  // written sRGB, the rest would pass without testing any conversion.
  ASSERT_TRUE(tests::contient(sortie_de({"identify", "-format", "%[colorspace]", (d / "photo.heic").string()}), "YCbCr"));
  ASSERT_EQ(sortie_de({"identify", "-format", "%[colorspace]", (d / "cmjn.jpg").string()}), "CMYK");
  ASSERT_EQ(sortie_de({"identify", "-format", "%z", (d / "seize.png").string()}), "16");
  ASSERT_EQ(sortie_de({"identify", "-format", "%[colorspace] %[profiles]", (d / "gris.png").string()}),
            "Gray icc");
  // The grey's 188 follows from the sRGB curve: 128/255 is 0.502 of linear light, and 1.055 *
  // 0.502^(1/2.4) - 0.055 is about 0.737, times 255 gives 188.
  const std::vector<Source> sources = {
      {"photo.heic", {0x33, 0x66, 0xcc}, 12},
      {"cmjn.jpg", {0x33, 0x66, 0xcc}, 12},
      {"seize.png", {0x33, 0x66, 0xcc}, 1},
      // Gray.icc is linear: grey 128 shows as 188 in sRGB.
      {"gris.png", {188, 188, 188}, 4},
  };
  // Black and white show an inverted or compressed range; the third has three different channels,
  // so swapped channels show too.
  const std::vector<std::string> couleurs = {"#000000", "#ffffff", "#e0301a"};

  // A transparent annotation layer with a band of each colour.
  const fs::path calque = d / "calque.png";
  // Rectangle corners are inclusive, so the bands cover x 0-15, 16-31 and 32-47 over rows 0-15.
  // Everything else stays transparent, including the point (50,40) probed at the end.
  ASSERT_EQ(tests::executer({"convert", "-size", "64x48", "xc:none", "-fill", couleurs[0], "-draw",
                             "rectangle 0,0 15,15", "-fill", couleurs[1], "-draw",
                             "rectangle 16,0 31,15", "-fill", couleurs[2], "-draw",
                             "rectangle 32,0 47,15", calque.string()}),
            0);
  const std::string url_calque = "data:image/png;base64," + tests::base64(tests::lire_fichier(calque));

  for (const auto& s : sources) {
    SCOPED_TRACE(s.nom);
    const fs::path photo = d / s.nom;
    // JPEG and HEIC outputs are lossy: the colours land near, on blocks wholly of one colour.
    const bool perte = photo.extension() != ".png";
    // This margin is for colours the tool draws; s.tolerance is for the source's own colour, which
    // has also been through the conversion to its colour space.
    const int marge = perte ? 10 : 1;
    const auto verifier = [&](const fs::path& sortie, int x, int y, const Rgb& attendu, int tolerance,
                              const std::string& quoi) {
      const Image image = decoder(sortie);
      const Rgb lu = image.pixel(x, y);
      EXPECT_TRUE(proche(lu, attendu, tolerance))
          << quoi << " " << sortie.filename() << " (" << x << "," << y << ") : " << texte(lu)
          << " au lieu de " << texte(attendu);
    };

    for (const auto& couleur : couleurs) {
      // The zone covers 16-31 on both axes. Its edges fall on multiples of 16, so a JPEG block,
      // even with halved chroma, does not straddle them.
      auto masque = appliquer_outil(
          tests::HorsTache(), "redactImage", {photo},
          Json{{"zones", {{{"x", 16}, {"y", 16}, {"largeur", 16}, {"hauteur", 16}}}},
               {"couleur", couleur}},
          {});
      ASSERT_TRUE(masque.ok()) << afficher_erreur(masque.erreur());
      verifier(masque.valeur()[0], 23, 23, rgb_de(couleur), marge, "masque " + couleur);
      verifier(masque.valeur()[0], 50, 40, s.couleur, s.tolerance, "hors du masque");

      auto cadre = appliquer_outil(
          tests::HorsTache(), "frameImage", {photo},
          Json{{"fond", {{"type", "couleur"}, {"couleur", couleur}}}, {"marge", 16}}, {});
      ASSERT_TRUE(cadre.ok()) << afficher_erreur(cadre.erreur());
      // A margin of 16 makes the canvas 96 by 80: (7,7) is inside the margin and (48,40) is the
      // middle of the photo.
      verifier(cadre.valeur()[0], 7, 7, rgb_de(couleur), marge, "fond " + couleur);
      verifier(cadre.valeur()[0], 48, 40, s.couleur, s.tolerance, "image encadrée");

      auto collage = appliquer_outil(tests::HorsTache(), "createCollage", {photo},
                                     Json{{"largeur", 128},
                                          {"hauteur", 64},
                                          {"fond", couleur},
                                          {"cellules",
                                           {{{"fichier", photo.string()},
                                             {"x", 64},
                                             {"y", 0},
                                             {"largeur", 64},
                                             {"hauteur", 64}}}}},
                                     {});
      ASSERT_TRUE(collage.ok()) << afficher_erreur(collage.erreur());
      // The cell fills the right half, so x 24 is bare canvas and x 96 the cell's middle. The
      // tolerance is 10 even for PNG sources, since a collage comes out as JPEG.
      verifier(collage.valeur()[0], 24, 32, rgb_de(couleur), 10, "toile " + couleur);
      verifier(collage.valeur()[0], 96, 32, s.couleur, s.tolerance, "cellule");
    }

    auto annotation = appliquer_outil(tests::HorsTache(), "annotateImage", {photo},
                                      Json{{"calque", url_calque}}, {});
    ASSERT_TRUE(annotation.ok()) << afficher_erreur(annotation.erreur());
    // The probes sit in the middle of the bands, at x 8, 24 and 40. The tolerance of 1 holds for
    // the lossy sources too.
    for (size_t i = 0; i < couleurs.size(); ++i)
      verifier(annotation.valeur()[0], int(8 + 16 * i), 8, rgb_de(couleurs[i]), 1,
               "annotation " + couleurs[i]);
    verifier(annotation.valeur()[0], 50, 40, s.couleur, s.tolerance, "sous l'annotation");
  }
}

}  // namespace
}  // namespace vireol
