/*
 * Checks how an RTFD package, a folder holding TXT.rtf and its pictures, becomes one RTF with the
 * pictures embedded as hexadecimal. The fixture writes TXT.rtf into a temporary package, runs the
 * conversion and reads back entree.rtf from a second folder, so a test can compare whole texts.
 * Picture files have to be in the package before integrer is called, since the conversion runs
 * inside it.
 */
#include "moteurs/documents/rtfd.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "binaires/annulation.hpp"
#include "commun/erreur.hpp"
#include "commun/fixtures.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;

TEST(Rtfd, NombreApresMot) {
  EXPECT_EQ(nombre_apres_mot("a \\width2880 \\height1800", "\\width"), 2880u);
  EXPECT_EQ(nombre_apres_mot("\\height1800}", "\\height"), 1800u);
  // 4294967295 is 2^32 - 1, the largest value accepted; one more gives no value instead of
  // wrapping to 0.
  EXPECT_EQ(nombre_apres_mot("\\width4294967295", "\\width"), 4294967295u);
  EXPECT_EQ(nombre_apres_mot("\\width4294967296", "\\width"), std::nullopt);
  EXPECT_EQ(nombre_apres_mot("\\width x", "\\width"), std::nullopt);
  EXPECT_EQ(nombre_apres_mot("rien", "\\width"), std::nullopt);
}

std::string hex(const std::string& octets) {
  static constexpr char h[] = "0123456789abcdef";
  std::string r;
  // Reading each byte as unsigned keeps the index in range: 0xAC gives h[10] and h[12], "ac",
  // where a negative char would index before the table.
  for (unsigned char c : octets) {
    r.push_back(h[c >> 4]);
    r.push_back(h[c & 15]);
  }
  return r;
}

class PaquetRtfd : public ::testing::Test {
 protected:
  fs::path paquet() const { return d / "Lettre.rtfd"; }
  void SetUp() override { fs::create_directories(d / "Lettre.rtfd"); }
  std::string integrer(const std::string& texte) {
    d.ecrire("Lettre.rtfd/TXT.rtf", texte);
    auto r = integrer_images_rtfd(hors_tache, paquet(), atelier.chemin());
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : afficher_erreur(r.erreur()));
    return tests::lire_fichier(atelier / "entree.rtf");
  }
  DossierTemporaire d, atelier;
};

TEST_F(PaquetRtfd, SansGroupeLeTexteResteTel) {
  // The escaped brace must not count as a group, and the lone byte E9, which is not valid UTF-8,
  // must come through unchanged.
  const std::string texte = "{\\rtf1\\ansi {\\b gras} \\{ litt\xE9ral}";
  EXPECT_EQ(integrer(texte), texte);
}

TEST_F(PaquetRtfd, ImagePngEnLignesDe64Octets) {
  std::string png(130, '\0');
  for (size_t i = 0; i < png.size(); ++i) png[i] = static_cast<char>(i);
  d.ecrire("Lettre.rtfd/photo.png", png);
  const std::string avant = "{\\rtf1 Avant ", apres = " Apr\xE8s}";
  const std::string rtf =
      integrer(avant + "{{\\NeXTGraphic photo.png \\width2880 \\height1800\n}\xAC}" + apres);
  const std::string h = hex(png);
  // 130 bytes make 260 digits, hence lines of 128, 128 and 4. The byte AC that followed the inner
  // group goes away with the outer one.
  EXPECT_EQ(rtf, avant + "{\\pict\\pngblip\\picwgoal2880\\pichgoal1800\n" + h.substr(0, 128) +
                     "\n" + h.substr(128, 128) + "\n" + h.substr(256) + "}" + apres);
}

TEST_F(PaquetRtfd, NomsRefusesEtNumerotation) {
  if (!tests::programme_present("convert")) GTEST_SKIP() << "ImageMagick absent";
  d.ecrire("a.png", "dehors");
  fs::create_directories(paquet() / "images");
  d.ecrire("Lettre.rtfd/images/a.png", "sous-dossier");
  d.ecrire("secret.png", "s");
  fs::create_symlink(d / "secret.png", paquet() / "lien.png");
  ASSERT_EQ(tests::executer({"convert", "-size", "2x2", "xc:red",
                             (paquet() / "Pasted Graphic.tiff").string()}),
            0);
  // Of the five groups, the tiff alone yields a picture: the others name a parent folder, a
  // subfolder, a symbolic link and a missing file.
  const std::string rtf = integrer(
      "{{\\NeXTGraphic ../a.png \\width1 \\height1}}"
      "{{\\NeXTGraphic images/a.png \\width1 \\height1}}"
      "{{\\NeXTGraphic lien.png \\width1 \\height1}}"
      "{{\\NeXTGraphic Pasted Graphic.tiff \\width20}}"
      "{{\\NeXTGraphic absent.png \\width1 \\height1}}"
      "fin");
  // The tiff is converted in a folder of its own, gone since: the RTF's folder holds nothing a
  // program wrote. Groups without a usable picture vanish.
  EXPECT_EQ(atelier.entrees(), (std::vector<std::string>{"entree.rtf"}));
  ASSERT_EQ(rtf.rfind("{\\pict\\pngblip\n", 0), 0u) << rtf.substr(0, 40);
  // The tiff's group has a width but no height, so neither size is written.
  EXPECT_EQ(rtf.find("\\picwgoal"), std::string::npos);
  EXPECT_EQ(rtf.substr(rtf.size() - 4), "}fin");
  EXPECT_EQ(rtf.find("73656372"), std::string::npos);  // "secr" never embedded
}

TEST_F(PaquetRtfd, GroupeNonFermeOuTexteAbsent) {
  // Three braces open and one closes, so the picture's group never ends.
  d.ecrire("Lettre.rtfd/TXT.rtf", "{\\rtf1 {{\\NeXTGraphic a.png \\width1 }");
  auto r = integrer_images_rtfd(hors_tache, paquet(), atelier.chemin());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()),
            "non pris en charge : " + paquet().string() + " n'est pas un paquet RTFD lisible");
  fs::remove(paquet() / "TXT.rtf");
  EXPECT_FALSE(integrer_images_rtfd(hors_tache, paquet(), atelier.chemin()).ok());
  EXPECT_FALSE(fs::exists(atelier / "entree.rtf"));
}

}  // namespace
}  // namespace vireol
