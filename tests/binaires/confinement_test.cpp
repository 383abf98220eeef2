// The external programs confined to their job: what a stand-in program reaches, under each way
// of confining that this system offers, as this user and as an ordinary one.

#include "binaires/confinement.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "binaires/executer.hpp"
#include "binaires/outils_test.hpp"
#include "commun/hors_tache.hpp"
#include "nommage/sortie.hpp"
#include "nommage/travail.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::script;
using tests::VariableTemporaire;

TEST(CheminDansArgument, CeQuUnArgumentNomme) {
  const struct Cas {
    std::string argument;
    std::optional<fs::path> chemin;
  } cas[] = {
      {"/a/b.png", fs::path("/a/b.png")},
      {"file:/a/b.mp4", fs::path("/a/b.mp4")},
      {"-env:UserInstallation=file:///p/profil%201", fs::path("/p/profil 1")},
      {"--lua-filter=/a/./f.lua", fs::path("/a/f.lua")},
      {"png:/a/sortie", fs::path("/a/sortie")},
      {"-o/a/dossier", fs::path("/a/dossier")},
      {"/a/anime.gif[0]", fs::path("/a/anime.gif")},
      {"relatif/x.png", std::nullopt},
      {"scale=640:-2", std::nullopt},
      {"drawtext=text='a/b'", std::nullopt},
      {"file:///a/%zz", std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(chemin_dans_argument(c.argument), c.chemin) << c.argument;
}

// The modes this system can run, each forced in turn.
std::vector<std::pair<const char*, ModeConfinement>> modes_offerts() {
  std::vector<std::pair<const char*, ModeConfinement>> modes;
  if (version_landlock() >= 1) modes.emplace_back("", ModeConfinement::Landlock);
  if (espace_disponible()) modes.emplace_back("espace", ModeConfinement::Espace);
  return modes;
}

class Confinement : public ::testing::Test {
 protected:
  void SetUp() override {
    if (modes_offerts().empty()) GTEST_SKIP() << "ni Landlock ni espace de noms sur ce système";
  }
  DossierTemporaire outils;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  // The user's folder: the file the job reads, and beside it what it must not reach.
  DossierTemporaire utilisateur;
};

// A stand-in given the job's source and work folder tries every way out; each line it prints
// says what it reached. (What it writes beside the source never reaches the user's folder: in a
// namespace it may land in the namespace's own empty copy of that folder, gone with it.)
TEST_F(Confinement, UnProgrammeNAtteintQueSonTravail) {
  const fs::path source = utilisateur.ecrire("lettre.txt", "texte de la lettre");
  utilisateur.ecrire(".ssh/id_rsa", "CANARI-CLE-PRIVEE");
  script(outils, "qpdf/qpdf",
         "cat \"$1\" && echo\n"
         "cat \"$(dirname \"$1\")/.ssh/id_rsa\" 2>/dev/null && echo\n"
         "echo produit > \"$2/produit.txt\" && echo ecrit-travail\n"
         "echo intrus > \"$(dirname \"$1\")/intrus.txt\" 2>/dev/null\n"
         "echo intrus > \"$TMPDIR/propre.txt\" && echo ecrit-temporaire\n"
         "true");
  for (const auto& [valeur, mode] : modes_offerts()) {
    SCOPED_TRACE(std::string(nom_confinement(mode)));
    VariableTemporaire force("VIREOL_CONFINEMENT", std::string(valeur));
    ASSERT_EQ(mode_confinement(), mode);
    auto travail = creer_dossier_travail();
    ASSERT_TRUE(travail.ok());
    auto r =
        lancer_binaire(hors_tache, "qpdf", {source.string(), travail.valeur().chemin().string()});
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    const std::string vu = r.valeur().sortie_standard;
    EXPECT_EQ(vu, "texte de la lettre\necrit-travail\necrit-temporaire\n") << vu;
    EXPECT_EQ(tests::lire_fichier(travail.valeur().chemin() / "produit.txt"), "produit\n");
    EXPECT_FALSE(fs::exists(utilisateur / "intrus.txt"));
  }
}

// A job's temporary output named on the command line is written in the run's folder and moved
// onto its place: the program's output arrives, its folder stays closed to it.
TEST_F(Confinement, LaSortieTemporaireArriveSansOuvrirSonDossier) {
  const fs::path source = utilisateur.ecrire("photo.txt", "pixels");
  script(outils, "qpdf/qpdf",
         "cat \"$1\" > \"$2\"\n"
         "echo intrus > \"$(dirname \"$2\")/intrus.txt\" 2>/dev/null\n"
         "true");
  for (const auto& [valeur, mode] : modes_offerts()) {
    SCOPED_TRACE(std::string(nom_confinement(mode)));
    VariableTemporaire force("VIREOL_CONFINEMENT", std::string(valeur));
    const fs::path destination =
        utilisateur / ("copie-" + std::string(nom_confinement(mode)) + ".txt");
    auto r = ecrire_sortie(
        tests::HorsTache(), destination, [&](const fs::path& temporaire) -> ResultatVide {
          ESSAYER(lancer_binaire(hors_tache, "qpdf", {source.string(), temporaire.string()}));
          return {};
        });
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    EXPECT_EQ(tests::lire_fichier(destination), "pixels");
    EXPECT_FALSE(fs::exists(utilisateur / "intrus.txt"));
  }
  // Nothing of the runs is left beside the outputs.
  for (const auto& nom : utilisateur.entrees())
    EXPECT_TRUE(nom == "photo.txt" || nom.starts_with("copie-")) << nom;
}

// Where neither is available (or it is forced off), the program runs as it is: the same
// stand-in then reads the key, which shows the test above can see a leak.
TEST_F(Confinement, SansConfinementRienNEstRetenu) {
  const fs::path source = utilisateur.ecrire("lettre.txt", "lettre");
  utilisateur.ecrire("cle", "CANARI");
  script(outils, "qpdf/qpdf", "cat \"$(dirname \"$1\")/cle\"");
  VariableTemporaire force("VIREOL_CONFINEMENT", "aucun");
  EXPECT_EQ(mode_confinement(), ModeConfinement::Aucun);
  auto r = lancer_binaire(hors_tache, "qpdf", {source.string()});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(r.valeur().sortie_standard, "CANARI");
}

// The same holds for an ordinary user: run as root, the tests above run again as "nobody"
// (setpriv), in a copy of this program.
TEST(ConfinementUtilisateur, TientPourUnUtilisateurOrdinaire) {
  if (::geteuid() != 0) GTEST_SKIP() << "déjà un utilisateur ordinaire";
  if (std::getenv("VIREOL_TEST_ORDINAIRE")) GTEST_SKIP() << "déjà relancé";
  if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv absent";
  const fs::path moi = fs::read_symlink("/proc/self/exe");
  const pid_t p = ::fork();
  if (p == 0) {
    ::setenv("VIREOL_TEST_ORDINAIRE", "1", 1);
    ::setenv("TMPDIR", "/tmp", 1);
    ::execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
            moi.c_str(), "--gtest_filter=Confinement.*:CheminDansArgument.*",
            "--gtest_also_run_disabled_tests=0", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int statut = 0;
  ASSERT_EQ(::waitpid(p, &statut, 0), p);
  ASSERT_TRUE(WIFEXITED(statut));
  EXPECT_EQ(WEXITSTATUS(statut), 0);
}

}  // namespace
}  // namespace vireol
