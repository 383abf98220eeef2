/*
 * Checks where external programs are looked for and how a short name becomes a command. The first
 * tests pass an explicit LieuxRecherche to trouver_binaire_dans, so that the order of places can
 * be tried without touching the environment: tools folder, the bin folder beside the executable,
 * the LibreOffice places, then PATH. The Commandes tests go through VIREOL_BIN and PATH instead,
 * and also cover the choice of an ImageMagick 6 program from the first argument. The programs are
 * empty scripts that are only located, not run.
 */
#include "binaires/localiser.hpp"

#include <gtest/gtest.h>

#include "binaires/outils_test.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::script;
using tests::VariableTemporaire;

// Names match exactly, case included. "convert" has no entry of its own: it is reached only as the
// fallback of "magick" or through PATH.
TEST(CheminRelatif, TableDesProgrammesConnus) {
  EXPECT_EQ(chemin_relatif("ffmpeg"), "ffmpeg/ffmpeg");
  EXPECT_EQ(chemin_relatif("soffice"), "libreoffice/program/soffice");
  EXPECT_EQ(chemin_relatif("pdftocairo"), "poppler/pdftocairo");
  EXPECT_EQ(chemin_relatif("FFmpeg"), std::nullopt);
  EXPECT_EQ(chemin_relatif("convert"), std::nullopt);
}

class Recherche : public ::testing::Test {
 protected:
  DossierTemporaire racine;
  // Builds a fresh value at each call, so a test can reset one place in its copy without changing
  // the others. None of the folders needs to exist beforehand.
  LieuxRecherche lieux() const {
    LieuxRecherche l;
    l.dossier_outils = racine / "outils";
    l.dossier_executable = racine / "exe";
    l.places_soffice = {racine / "lo/program/soffice"};
    // The list starts with two empty entries and a relative one, ahead of the two absolute
    // folders, so each search that gets as far as PATH has to step over them.
    l.path = "::relatif:" + (racine / "p1").string() + ":" + (racine / "p2").string();
    return l;
  }
};

TEST_F(Recherche, OrdreDesLieux) {
  // Each place in turn, from the last to the first, takes over from the ones after it.
  auto p2 = script(racine, "p2/ffmpeg", "");
  EXPECT_EQ(trouver_binaire_dans("ffmpeg", lieux()), p2);
  auto p1 = script(racine, "p1/ffmpeg", "");
  EXPECT_EQ(trouver_binaire_dans("ffmpeg", lieux()), p1);
  auto exe = script(racine, "exe/bin/ffmpeg/ffmpeg", "");
  EXPECT_EQ(trouver_binaire_dans("ffmpeg", lieux()), exe);
  auto outils = script(racine, "outils/ffmpeg/ffmpeg", "");
  EXPECT_EQ(trouver_binaire_dans("ffmpeg", lieux()), outils);

  // With all four programs still in place, removing the tools folder hands the choice back to the
  // next place, the executable's own folder.
  auto sans_variable = lieux();
  sans_variable.dossier_outils.reset();
  EXPECT_EQ(trouver_binaire_dans("ffmpeg", sans_variable), exe);
}

TEST_F(Recherche, DossierEtFichierNonExecutableSontPassesOutre) {
  fs::create_directories(racine / "outils/ffprobe/ffprobe");
  // Written without execute permission, so the search goes on to PATH instead of stopping at a
  // file it could not start.
  racine.ecrire("exe/bin/ffmpeg/ffprobe", "pas executable");
  auto p2 = script(racine, "p2/ffprobe", "");
  EXPECT_EQ(trouver_binaire_dans("ffprobe", lieux()), p2);
  // A folder normally has its execute bits set, so permission alone does not make a program: the
  // entry must also be a file.
  fs::create_directories(racine / "p2/dossier");
  EXPECT_EQ(trouver_binaire_dans("dossier", lieux()), std::nullopt);
}

// A name outside the table has no relative path to join to the tools folder, so neither
// "outils/outil" nor "outils/x/outil" is tried. PATH is then the only place that can supply it,
// and without PATH the search ends with nothing.
TEST_F(Recherche, NomHorsTableCherchePartoutSaufDansLesDossiersDOutils) {
  script(racine, "outils/outil", "");
  script(racine, "outils/x/outil", "");
  EXPECT_EQ(trouver_binaire_dans("outil", lieux()), std::nullopt);
  auto p1 = script(racine, "p1/outil", "");
  EXPECT_EQ(trouver_binaire_dans("outil", lieux()), p1);

  auto sans_path = lieux();
  sans_path.path.reset();
  EXPECT_EQ(trouver_binaire_dans("outil", sans_path), std::nullopt);
}

TEST_F(Recherche, EntreeRelativeDePathIgnoree) {
  // A program planted under a relative PATH entry of the working folder is never taken.
  script(racine, "relatif/planque", "");
  const auto ici = fs::current_path();
  fs::current_path(racine.chemin());
  auto trouve = trouver_binaire_dans("planque", lieux());
  // The working folder belongs to the whole process, so it is put back before the check, whatever
  // the search returned.
  fs::current_path(ici);
  EXPECT_EQ(trouve, std::nullopt);
}

// The installed LibreOffice wins over a soffice in PATH, and the tools folder wins over both.
TEST_F(Recherche, LibreOfficeInstalleAvantPath) {
  script(racine, "p1/soffice", "");
  auto installe = script(racine, "lo/program/soffice", "");
  EXPECT_EQ(trouver_binaire_dans("soffice", lieux()), installe);
  auto outils = script(racine, "outils/libreoffice/program/soffice", "");
  EXPECT_EQ(trouver_binaire_dans("soffice", lieux()), outils);
}

TEST_F(Recherche, MagickSeReplieSurConvert) {
  auto convert = script(racine, "p1/convert", "");
  EXPECT_EQ(trouver_binaire_dans("magick", lieux()), convert);
  // Although p1 comes before p2, magick in p2 beats convert in p1: the fallback applies only once
  // "magick" has been looked for in each place.
  auto magick = script(racine, "p2/magick", "");
  EXPECT_EQ(trouver_binaire_dans("magick", lieux()), magick);
}

// Through the real environment: PATH and VIREOL_BIN pointing at stub folders.
class Commandes : public ::testing::Test {
 protected:
  // Two separate folders, both declared before the variables that read their paths; the machine's
  // own PATH is hidden for the length of a test.
  DossierTemporaire outils, path;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  VariableTemporaire chemin{"PATH", path.chemin().string()};
};

TEST_F(Commandes, ProgrammeAbsentDonneManquant) {
  auto r = commande_binaire("pdftotext");
  ASSERT_FALSE(r.ok());
  // The message names the suite to install, poppler, and not the program that was asked for.
  EXPECT_EQ(afficher_erreur(r.erreur()), "poppler manquant");
  EXPECT_FALSE(binaire_present("pdftotext"));

  auto ffmpeg = script(outils, "ffmpeg/ffmpeg", "");
  EXPECT_TRUE(binaire_present("ffmpeg"));
  auto c = commande_binaire("ffmpeg");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.valeur().programme, ffmpeg);
  EXPECT_EQ(c.valeur().nom, "ffmpeg");
  EXPECT_TRUE(c.valeur().arguments.empty());
}

TEST_F(Commandes, ImageMagick6ChoisitLeProgrammeDeLaSousCommande) {
  // With neither magick nor convert in reach, even the fallback fails.
  EXPECT_EQ(afficher_erreur(commande_avec_arguments("magick", {"a.png"}).erreur()),
            "ImageMagick manquant");
  auto convert = script(path, "convert", "");
  auto identify = script(path, "identify", "");
  struct Cas {
    std::vector<std::string> arguments;
    fs::path programme;
    std::vector<std::string> restants;
  };
  // Only a first argument that is a subcommand selects the program, and it is then removed:
  // "identify -format %w a.png" runs identify with "-format %w a.png". A file name first, or no
  // argument at all, means convert with the list unchanged.
  std::vector<Cas> cas{
      {{"a.png", "-resize", "50%", "b.png"}, convert, {"a.png", "-resize", "50%", "b.png"}},
      {{"identify", "-format", "%w", "a.png"}, identify, {"-format", "%w", "a.png"}},
      {{"convert", "a.png", "b.jpg"}, convert, {"a.png", "b.jpg"}},
      {{}, convert, {}},
  };
  for (const auto& c : cas) {
    auto r = commande_avec_arguments("magick", c.arguments);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.valeur().programme, c.programme);
    EXPECT_EQ(r.valeur().arguments, c.restants);
  }
  // mogrify is a subcommand whose program is not in PATH. The result is an error, not a fallback
  // to convert, which would take the word for a file name.
  auto mogrify = commande_avec_arguments("magick", {"mogrify", "a.png"});
  ASSERT_FALSE(mogrify.ok());
  EXPECT_EQ(afficher_erreur(mogrify.erreur()), "ImageMagick manquant");

  // A real "magick" takes its subcommands itself.
  auto magick = script(outils, "imagemagick/magick", "");
  auto r = commande_avec_arguments("magick", {"identify", "a.png"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.valeur().programme, magick);
  EXPECT_EQ(r.valeur().arguments, (std::vector<std::string>{"identify", "a.png"}));
}

}  // namespace
}  // namespace vireol

namespace vireol {
namespace {

TEST(ProgrammesDebian, TrouvesEtLances) {
  // Each Debian program installed on this machine is found by its short name.
  for (std::string nom : {"ffmpeg", "ffprobe", "pandoc", "qpdf", "exiftool", "pdfinfo",
                          "pdftoppm", "pdftotext", "7z", "soffice"}) {
    // A program that is not installed is passed over, so the test adapts to the machine.
    if (!tests::programme_present(nom)) continue;
    EXPECT_TRUE(binaire_present(nom)) << nom;
  }
  if (!tests::programme_present("convert")) GTEST_SKIP() << "ImageMagick absent";
  // Holds even where only convert is installed, thanks to the fallback.
  EXPECT_TRUE(binaire_present("magick"));
}

}  // namespace
}  // namespace vireol
