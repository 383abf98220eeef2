// The JPEG, WebP and HEIC writers on pictures made by ImageMagick and libheif and tagged by ExifTool.
#include <gtest/gtest.h>

#include <fstream>

#include "commun/fixtures.hpp"
#include "metadonnees/aides.hpp"
#include "moteurs/metadonnees/conteneur_heic.hpp"
#include "moteurs/metadonnees/jpeg_webp.hpp"

namespace vireol::metadonnees {
namespace {

namespace fs = std::filesystem;
using tests::contient;
using tests::sortie_de;

class EcrivainsReels : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"convert", "exiftool"})
      if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  }
  void etiqueter(const fs::path& f) {
    ASSERT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-Artist=ArtisteSecret",
                               "-GPSLatitude=45.5", "-GPSLatitudeRef=N", "-XMP-dc:Title=TitreXmp",
                               "-IPTC:Keywords=MotCleIptc", "-Orientation#=6", f.string()}),
              0);
  }
  // What ExifTool shows of a file, one "[group] tag" line each.
  std::string groupes(const fs::path& f) { return sortie_de({"exiftool", "-a", "-G1", "-s", f.string()}); }
  std::string pixels(const fs::path& f) { return sortie_de({"convert", f.string() + "[0]", "rgb:-"}); }
  void verifier_nettoye(const fs::path& sortie) {
    const auto vu = groupes(sortie);
    for (const char* interdit : {"[GPS]", "[XMP", "[IPTC]", "[ExifIFD]", "Artist", "Photoshop"})
      EXPECT_FALSE(contient(vu, interdit)) << interdit << "\n" << vu;
    EXPECT_EQ(sortie_de({"exiftool", "-s3", "-n", "-Orientation", sortie.string()}), "6\n");
    const auto octets = tests::lire_fichier(sortie);
    for (const char* secret : {"ArtisteSecret", "TitreXmp", "MotCleIptc"})
      EXPECT_FALSE(contient(octets, secret)) << secret;
  }
  tests::DossierTemporaire d;
};

TEST_F(EcrivainsReels, JpegDeBaseEtProgressif) {
  for (bool progressif : {false, true}) {
    SCOPED_TRACE(progressif ? "progressif" : "de base");
    const auto photo = d / (progressif ? "prog.jpg" : "base.jpg");
    ASSERT_EQ(tests::executer({"convert", "-seed", "3", "-size", "64x48", "plasma:fractal",
                               "-interlace", progressif ? "JPEG" : "None", photo.string()}),
              0);
    etiqueter(photo);
    // A second picture after the first, with its own EXIF and a comment, as cameras append.
    const auto seconde = d / "seconde.jpg";
    ASSERT_EQ(tests::executer({"convert", "-size", "16x16", "xc:blue", "-set", "comment",
                               "MARQUEUR-SECONDE", seconde.string()}),
              0);
    etiqueter(seconde);
    {
      std::ofstream f(photo, std::ios::binary | std::ios::app);
      f << tests::lire_fichier(seconde);
    }
    const auto avant = tests::lire_fichier(photo);
    const auto sortie = d / "net.jpg";
    auto r = nettoyer_jpeg(photo, sortie, {true, {}});
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    verifier_nettoye(sortie);
    EXPECT_FALSE(contient(tests::lire_fichier(sortie), "MARQUEUR-SECONDE"));
    EXPECT_EQ(pixels(sortie), pixels(photo));
    EXPECT_FALSE(pixels(sortie).empty());
    EXPECT_EQ(tests::lire_fichier(photo), avant);
  }
}

TEST_F(EcrivainsReels, Webp) {
  const auto photo = d / "photo.webp";
  ASSERT_EQ(tests::executer({"convert", "-size", "64x48", "gradient:red-blue", photo.string()}), 0);
  etiqueter(photo);
  ASSERT_TRUE(contient(groupes(photo), "Artist"));
  const auto avant = tests::lire_fichier(photo);
  const auto sortie = d / "net.webp";
  auto r = nettoyer_webp(photo, sortie, {true, {}});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  const auto vu = groupes(sortie);
  for (const char* interdit : {"[GPS]", "[XMP", "[IFD0]", "Artist"})
    EXPECT_FALSE(contient(vu, interdit)) << interdit << "\n" << vu;
  EXPECT_FALSE(contient(tests::lire_fichier(sortie), "ArtisteSecret"));
  EXPECT_EQ(pixels(sortie), pixels(photo));
  EXPECT_EQ(tests::lire_fichier(photo), avant);

  // A WebP that ImageMagick made from a tagged JPEG holds its XMP in a chunk coded "XMP\0",
  // which ExifTool does not list: searched in the bytes.
  const auto jpeg = d / "appareil.jpg", convertie = d / "appareil.webp";
  ASSERT_EQ(tests::executer({"convert", "-size", "64x48", "gradient:red-blue", jpeg.string()}), 0);
  etiqueter(jpeg);
  ASSERT_EQ(tests::executer({"convert", jpeg.string() + "[0]", convertie.string()}), 0);
  ASSERT_TRUE(contient(tests::lire_fichier(convertie), std::string_view("XMP\0", 4)));
  const auto nette = d / "appareil net.webp";
  ASSERT_TRUE(nettoyer_webp(convertie, nette, {true, {}}).ok());
  const auto octets = tests::lire_fichier(nette);
  for (const char* secret : {"XMP", "TitreXmp", "ArtisteSecret"})
    EXPECT_FALSE(contient(octets, secret)) << secret;
  EXPECT_EQ(pixels(nette), pixels(convertie));
}

// A HEIC as phones write them (its picture with an alpha channel and a colour profile), tagged by
// ExifTool: its EXIF and XMP items go, their bytes with them; the coded pictures, the alpha
// channel and the profile stay exactly as they were, and so does every byte's place.
TEST_F(EcrivainsReels, Heic) {
  for (const char* p : {"heif-enc", "heif-convert", "heif-info"})
    if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  const fs::path icc = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
  if (!fs::exists(icc)) GTEST_SKIP() << "icc-profiles-free absent";
  const auto source = d / "source.png", photo = d / "photo.heic", sortie = d / "net.heic";
  ASSERT_EQ(tests::executer({"convert", "-seed", "3", "-size", "64x48", "plasma:fractal", "-alpha",
                             "set", "-channel", "A", "-fx", "i/w", "+channel", "-profile",
                             icc.string(), "png32:" + source.string()}),
            0);
  ASSERT_EQ(tests::executer({"heif-enc", "-q", "80", "-o", photo.string(), source.string()}), 0);
  ASSERT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-Artist=ArtisteSecret",
                             "-GPSLatitude=45.5", "-GPSLatitudeRef=N", "-XMP-dc:Title=TitreXmp",
                             photo.string()}),
            0);
  ASSERT_TRUE(contient(groupes(photo), "[GPS]"));
  // The picture as libheif decodes it, alpha channel included.
  auto decode = [&](const fs::path& heic) {
    const auto png = d / (heic.stem().string() + "-lue.png");
    EXPECT_EQ(tests::executer({"heif-convert", heic.string(), png.string()}), 0);
    return sortie_de({"convert", png.string(), "rgba:-"});
  };
  const auto avant = tests::lire_fichier(photo);

  auto r = nettoyer_heic(photo, sortie);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  const auto vu = groupes(sortie);
  for (const char* interdit : {"[GPS]", "[XMP", "[IFD0]", "Artist"})
    EXPECT_FALSE(contient(vu, interdit)) << interdit << "\n" << vu;
  const auto octets = tests::lire_fichier(sortie);
  for (const char* secret : {"ArtisteSecret", "TitreXmp", "ExifTool"})
    EXPECT_FALSE(contient(octets, secret)) << secret;
  const auto info = sortie_de({"heif-info", sortie.string()});
  for (const char* garde : {"color profile: prof", "alpha channel: yes", "metadata:\n  none"})
    EXPECT_TRUE(contient(info, garde)) << garde << "\n" << info;
  EXPECT_EQ(octets.size(), avant.size());
  const auto pixels_avant = decode(photo);
  EXPECT_EQ(pixels_avant.size(), 64u * 48 * 4);
  EXPECT_EQ(decode(sortie), pixels_avant);
  EXPECT_EQ(tests::lire_fichier(photo), avant);

  // Nothing to remove: the same bytes; not a HEIC: refused.
  const auto net2 = d / "net2.heic";
  ASSERT_TRUE(nettoyer_heic(sortie, net2).ok());
  EXPECT_EQ(tests::lire_fichier(net2), octets);
  const auto faux = d.ecrire("faux.heic", "pas une image HEIC\n");
  r = nettoyer_heic(faux, d / "faux net.heic");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "non pris en charge : HEIC illisible");
}

}  // namespace
}  // namespace vireol::metadonnees
