/*
 * Checks how lancer_exiftool hands its arguments to ExifTool: one per line on standard input,
 * behind the fixed command line "-@ -". Small shell scripts reached through VIREOL_BIN play
 * ExifTool and send that input back, ignore it or copy it to both outputs, so the tests see the
 * exact bytes sent and how the pipes behave. The last test runs the installed ExifTool on a real
 * image, and is skipped without it or ImageMagick.
 */
#include <gtest/gtest.h>

#include "binaires/executer.hpp"
#include "binaires/outils_test.hpp"

namespace vireol {
namespace {

using tests::DossierTemporaire;
using tests::script;
using tests::VariableTemporaire;

class ExiftoolSimule : public ::testing::Test {
 protected:
  // Must stay declared before bin, whose initializer reads this folder's path: members are
  // initialised in declaration order.
  DossierTemporaire outils;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
};

TEST_F(ExiftoolSimule, ArgumentsUnParLigneSurLEntree) {
  // Any other command line exits with 9 and fails the run; otherwise cat returns the argument list
  // as it was received.
  script(outils, "exiftool/exiftool", "[ \"$*\" = '-@ -' ] || exit 9\ncat");
  auto r = lancer_exiftool(hors_tache, {"-Comment=un\r\ndeux\ntrois", "-json", "/d/a b é.jpg"}, {});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  // A charset option comes ahead of the caller's arguments. Each CR and each LF inside a value
  // becomes one space, so "un\r\ndeux" comes out with two: a raw line break would cut one argument
  // into two.
  EXPECT_EQ(r.valeur().sortie_standard,
            "-charset\nfilename=utf8\n-Comment=un  deux trois\n-json\n/d/a b é.jpg\n");
}

TEST_F(ExiftoolSimule, NomDeFichierQueLaListeDenatureraitEstRefuse) {
  // If this script were started it would end with status 0 and the result would be ok, so the
  // expected error shows that the name stopped the run.
  script(outils, "exiftool/exiftool", "cat >/dev/null; echo lance");
  for (std::string nom : {"/d/a\nb.jpg", "/d/a\r.jpg", "#a.jpg", " a.jpg", "\ta.jpg", ""}) {
    auto r = lancer_exiftool(hors_tache, {"-all=", nom}, {});
    ASSERT_FALSE(r.ok()) << nom;
    EXPECT_EQ(afficher_erreur(r.erreur()),
              "non pris en charge : nom de fichier inutilisable par ExifTool "
              "(saut de ligne, blanc ou « # » en tête)");
  }
}

TEST_F(ExiftoolSimule, LongueListeQuandExiftoolNeLitRien) {
  // ExifTool ending without reading its input: its own status decides, nothing is raised.
  std::vector<std::string> arguments(200000, "/un/chemin/assez/long/pour/remplir/le/tube.jpg");
  script(outils, "exiftool/exiftool", "echo fini; exit 0");
  // 200000 lines of 47 bytes make 9.4 MB, far more than a pipe holds, so the script exits while
  // most of the list is still unwritten.
  auto r = lancer_exiftool(hors_tache, arguments, {});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(r.valeur().sortie_standard, "fini\n");

  // Reading everything and answering as much on both outputs does not block either.
  script(outils, "exiftool/exiftool", "tee /dev/stderr");
  auto echo = lancer_exiftool(hors_tache, arguments, {});
  ASSERT_TRUE(echo.ok()) << afficher_erreur(echo.erreur());
  const auto& sortie = echo.valeur().sortie_standard;
  const auto& erreur = echo.valeur().erreur_standard;
  // Each argument is 46 bytes plus its line feed; the 23 others are "-charset" and "filename=utf8"
  // with theirs.
  EXPECT_EQ(sortie.size(), 200000u * 47 + 23);
  // Of standard error only the end is kept.
  ASSERT_EQ(erreur.size(), size_t{1} << 20);
  // Both outputs carried the same bytes, so the 1 MiB kept of one must be the tail of the other.
  EXPECT_TRUE(sortie.ends_with(erreur));
}

TEST(ExiftoolReel, EcritEtRelitSurUnNomNonAscii) {
  if (!tests::programme_present("exiftool") || !tests::programme_present("convert"))
    GTEST_SKIP() << "ExifTool ou ImageMagick absent";
  DossierTemporaire d;
  // The accents and the double space check that the name reaches ExifTool byte for byte.
  auto image = (d / "photo é  ü.jpg").string();
  ASSERT_EQ(tests::executer({"convert", "-size", "8x8", "xc:blue", image}), 0);
  auto ecrit = lancer_exiftool(hors_tache, {"-overwrite_original", "-Artist=Zoé\nB", image},
                               {.sorties = {image}});
  ASSERT_TRUE(ecrit.ok()) << afficher_erreur(ecrit.erreur());
  auto lu = lancer_exiftool(hors_tache, {"-s3", "-Artist", image}, {.lectures = {image}});
  ASSERT_TRUE(lu.ok()) << afficher_erreur(lu.erreur());
  EXPECT_EQ(lu.valeur().sortie_standard, "Zoé B\n");

  auto absent = lancer_exiftool(hors_tache, {(d / "absent.jpg").string()},
                                {.lectures = {d / "absent.jpg"}});
  ASSERT_FALSE(absent.ok());
  EXPECT_TRUE(afficher_erreur(absent.erreur()).starts_with("exiftool a échoué (code 1) : "));
}

}  // namespace
}  // namespace vireol
