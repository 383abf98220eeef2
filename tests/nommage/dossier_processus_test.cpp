// The folder of the process's lasting temporary files: per window, removed with the window, at
// exit, and after a crash at the next start.
#include "nommage/dossier_processus.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "commun/fixtures.hpp"
#include "nommage/reservations.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;

TEST(DossierProcessus, ParFenetreEtAuDepart) {
  const fs::path a = dossier_fenetre("outil-1").valeur();
  const fs::path b = dossier_fenetre("outil-2").valeur();
  EXPECT_EQ(a.parent_path(), b.parent_path());
  EXPECT_EQ(a.parent_path().parent_path(), fs::temp_directory_path());
  EXPECT_TRUE(a.parent_path().filename().string().starts_with("vireol-" + std::to_string(::getpid()) + "-"));
  EXPECT_EQ((fs::status(a.parent_path()).permissions() & fs::perms::all), fs::perms::owner_all);
  // A label that is not a plain name shares the common folder.
  EXPECT_EQ(dossier_fenetre("../x").valeur().filename(), "commun");
  EXPECT_EQ(dossier_fenetre("").valeur().filename(), "commun");
  std::ofstream(a / "vireol-apercu.png") << "x";
  std::ofstream(b / "vireol-apercu.png") << "y";

  // The window closes: its files go, the others stay.
  liberer_fenetre("outil-1");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b / "vireol-apercu.png"));

  // Exit: the whole folder goes.
  liberer_dossier_processus();
  EXPECT_FALSE(fs::exists(b.parent_path()));
}

// A process killed with its folder still there: the next start's clean-up of its journal removes
// the folder (its device and inode checked).
TEST(DossierProcessus, LaisseParUnProcessusTueRetireAuDemarrageSuivant) {
  tests::DossierTemporaire journaux;
  fs::path dossier;
  EXPECT_EXIT(
      {
        if (!ouvrir_journal(journaux.chemin()).ok()) std::_Exit(3);
        const auto d = dossier_fenetre("outil-7");
        if (!d.ok()) std::_Exit(4);
        std::ofstream(d.valeur() / "vireol-vignettes-1") << "page";
        std::ofstream(journaux / "dossier") << d.valeur().parent_path().string();
        ::kill(::getpid(), SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  dossier = tests::lire_fichier(journaux / "dossier");
  ASSERT_TRUE(fs::exists(dossier / "outil-7"));
  EXPECT_EQ(nettoyer_journaux_morts(journaux.chemin()), 1u);
  EXPECT_FALSE(fs::exists(dossier));
}

}  // namespace
}  // namespace vireol
