#include "binaires/executer.hpp"

#include <gtest/gtest.h>

#include "binaires/outils_test.hpp"

namespace vireol {
namespace {

using tests::DossierTemporaire;
using tests::script;
using tests::VariableTemporaire;

// A tools folder in VIREOL_BIN, searched before PATH.
class Executer : public ::testing::Test {
 protected:
  DossierTemporaire outils;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
};

TEST_F(Executer, PasseLesArgumentsTelsQuelsEtCaptureLesDeuxSorties) {
  script(outils, "qpdf/qpdf",
         "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n"
         "printf 'err' >&2\n"
         "if read x; then echo lu; fi");  // standard input is the null device
  auto r = lancer_binaire("qpdf", {"a b", "$(echo x)", "'q'", "", "*"});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(r.valeur().code, 0u);
  EXPECT_EQ(r.valeur().sortie_standard, "[a b][$(echo x)]['q'][][*]");
  EXPECT_EQ(r.valeur().erreur_standard, "err");
}

TEST_F(Executer, TemporairesDImageMagickRetiresApresLui) {
  // ImageMagick's own temporary files go to a folder of the run, gone once it has ended.
  DossierTemporaire temp;
  VariableTemporaire tmpdir{"TMPDIR", temp.chemin().string()};
  VariableTemporaire autre{"MAGICK_TEMPORARY_PATH", "/ailleurs"};
  script(outils, "imagemagick/magick",
         "echo \"$MAGICK_TEMPORARY_PATH\"; ln -s /etc/hostname \"$MAGICK_TEMPORARY_PATH/magick-x\"");
  auto r = lancer_binaire("magick", {"a.svg", "png:-"});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  const std::filesystem::path vu = r.valeur().sortie_standard.substr(
      0, r.valeur().sortie_standard.size() - 1);
  EXPECT_EQ(vu.parent_path(), temp.chemin());
  EXPECT_TRUE(std::filesystem::is_empty(temp.chemin()));
  // Other programs keep the environment as it is.
  script(outils, "qpdf/qpdf", "echo \"$MAGICK_TEMPORARY_PATH\"");
  auto q = lancer_binaire("qpdf", {});
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(q.valeur().sortie_standard, "/ailleurs\n");
}

TEST_F(Executer, DossierDeTravail) {
  DossierTemporaire travail;
  script(outils, "pandoc/pandoc", "pwd");
  auto r = lancer_binaire_dans("pandoc", {}, travail.chemin());
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(r.valeur().sortie_standard,
            std::filesystem::canonical(travail.chemin()).string() + "\n");

  // A relative tools folder names the same program from another working folder.
  {
    auto ici = std::filesystem::current_path();
    std::filesystem::current_path(outils.chemin().parent_path());
    VariableTemporaire relatif{"VIREOL_BIN", outils.chemin().filename().string()};
    auto r2 = lancer_binaire_dans("pandoc", {}, travail.chemin());
    std::filesystem::current_path(ici);
    ASSERT_TRUE(r2.ok()) << afficher_erreur(r2.erreur());
    EXPECT_EQ(r2.valeur().sortie_standard, r.valeur().sortie_standard);
  }

  auto absent = lancer_binaire_dans("pandoc", {}, travail / "absent");
  ASSERT_FALSE(absent.ok());
  EXPECT_TRUE(absent.erreur().est_io());
}

TEST_F(Executer, StatutNonNulDevientEchecAvecLesQuatreDernieresLignes) {
  script(outils, "qpdf/qpdf", "echo sortie; printf 'a\\nb\\nc\\nd\\ne\\n' >&2; exit 3");
  auto r = lancer_binaire("qpdf", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "qpdf a échoué (code 3) : b / c / d / e");
}

TEST_F(Executer, ErreurStandardSuivieLigneParLigneLesLignesPrisesHorsDeLaCapture) {
  // Lines cut across writes, a carriage return, a last line without a break.
  script(outils, "qpdf/qpdf",
         "printf '1 3 /t/v-1.png\\nSyntax Err' >&2; sleep 0.01; printf 'or\\r\\n2 3 /t/v-2.png\\nfin' >&2\n"
         "echo sortie; exit \"$1\"");
  for (const char* code : {"0", "2"}) {
    std::vector<std::string> vues;
    auto r = lancer_binaire_suivi("qpdf", {code}, [&vues](std::string_view ligne) {
      vues.emplace_back(ligne);
      return ligne.find(".png") != std::string_view::npos;
    });
    EXPECT_EQ(vues, (std::vector<std::string>{"1 3 /t/v-1.png", "Syntax Error", "2 3 /t/v-2.png",
                                              "fin"}));
    if (std::string(code) == "0") {
      ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
      EXPECT_EQ(r.valeur().sortie_standard, "sortie\n");
      EXPECT_EQ(r.valeur().erreur_standard, "Syntax Error\nfin\n");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(afficher_erreur(r.erreur()), "qpdf a échoué (code 2) : Syntax Error / fin");
    }
  }
}

TEST_F(Executer, ProgrammeTueParUnSignalEchoue) {
  script(outils, "qpdf/qpdf", "echo avant >&2; kill -9 $$");
  auto r = lancer_binaire("qpdf", {});
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.erreur().est_echec());
  EXPECT_EQ(std::get<Erreur::Echec>(r.erreur().genre).code, 128 + 9);
  EXPECT_EQ(afficher_erreur(r.erreur()), "qpdf a été interrompu (signal 9)");
}

TEST_F(Executer, GrosseSortieDErreurNeBloquePas) {
  // 5 MB on standard error, then standard output: both pipes must be drained together.
  script(outils, "qpdf/qpdf",
         "head -c 5000000 /dev/zero | tr '\\000' x >&2; head -c 300000 /dev/zero | tr '\\000' y");
  auto r = lancer_binaire("qpdf", {});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(r.valeur().erreur_standard.size(), 5000000u);
  EXPECT_EQ(r.valeur().sortie_standard.size(), 300000u);
}

TEST_F(Executer, ProgrammeQuiNePeutDemarrerDonneIo) {
  script(outils, "qpdf/qpdf", "");
  tests::DossierTemporaire autre;
  auto chemin = autre.ecrire("qpdf/qpdf", "#!/chemin/absent/sh\n");
  ::chmod(chemin.c_str(), 0755);
  VariableTemporaire bin2{"VIREOL_BIN", autre.chemin().string()};
  auto r = lancer_binaire("qpdf", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "No such file or directory (os error 2)");
}

TEST(VerifierStatut, RendLaCaptureOuUnEchec) {
  Capture bonne{0, "out", "err"};
  auto r = verifier_statut("magick", bonne);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.valeur().sortie_standard, "out");

  auto mauvaise = verifier_statut("magick", Capture{4294967295u, "out", "x\xff"});
  ASSERT_FALSE(mauvaise.ok());
  EXPECT_EQ(afficher_erreur(mauvaise.erreur()), "magick a échoué (code -1) : x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vireol

namespace vireol {
namespace {

TEST(ProgrammesDebian, ImageMagickParSesSousCommandes) {
  if (!tests::programme_present("convert")) GTEST_SKIP() << "ImageMagick absent";
  tests::DossierTemporaire d;
  auto image = (d / "a.png").string();
  ASSERT_TRUE(lancer_binaire("magick", {"-size", "7x5", "xc:red", image}).ok());
  auto r = lancer_binaire("magick", {"identify", "-format", "%w %h", image});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(r.valeur().sortie_standard, "7 5");
}

}  // namespace
}  // namespace vireol
