#include "binaires/executer.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <iterator>

#include "binaires/confinement.hpp"
#include "binaires/outils_test.hpp"
#include "nommage/travail.hpp"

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
  // The stand-ins write where their test says: the runner's confinement has tests of its own.
  VariableTemporaire libre{"VIREOL_CONFINEMENT", "aucun"};
};

TEST_F(Executer, PasseLesArgumentsTelsQuelsEtCaptureLesDeuxSorties) {
  script(outils, "qpdf/qpdf",
         "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n"
         "printf 'err' >&2\n"
         "if read x; then echo lu; fi");  // standard input is the null device
  auto r = lancer_binaire(hors_tache, "qpdf", {"a b", "$(echo x)", "'q'", "", "*"}, {});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(r.valeur().code, 0u);
  EXPECT_EQ(r.valeur().sortie_standard, "[a b][$(echo x)]['q'][][*]");
  EXPECT_EQ(r.valeur().erreur_standard, "err");
}

// Whether this kernel lets a child of this process leave the network (the same two tries).
bool reseau_separable() {
  const pid_t p = ::fork();
  if (p == 0)
    ::_exit(::unshare(CLONE_NEWNET) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 0 : 1);
  int statut = 0;
  ::waitpid(p, &statut, 0);
  return WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
}

TEST_F(Executer, SansReseauDansUnEspaceDeNomsAPart) {
  if (!reseau_separable() || !espace_disponible())
    GTEST_SKIP() << "espace de noms réseau refusé par le noyau";
  VariableTemporaire confine{"VIREOL_CONFINEMENT", std::nullopt};
  auto travail = creer_dossier_travail();
  ASSERT_TRUE(travail.ok());
  // Its network namespace, its user id, the interfaces it sees; then a file it writes in its
  // job's folder.
  script(outils, "libreoffice/program/soffice",
         "readlink /proc/self/ns/net; id -u; tail -n +3 /proc/self/net/dev | cut -d: -f1 | "
         "tr -d ' '; echo x > \"$1/ecrit\"");
  char propre[64] = {};
  ASSERT_GT(::readlink("/proc/self/ns/net", propre, sizeof propre - 1), 0);
  const std::string attendu_fin = "\n" + std::to_string(::geteuid()) + "\nlo\n";
  // Every program gets a network of its own, LibreOffice's as any other.
  for (bool sans_reseau : {true, false}) {
    const std::vector<std::string> arguments{travail.valeur().chemin().string()};
    const Portee portee{.ecritures = {travail.valeur().chemin()}};
    auto r = sans_reseau ? lancer_binaire_sans_reseau(hors_tache, "soffice", arguments, portee)
                         : lancer_binaire(hors_tache, "soffice", arguments, portee);
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    const std::string vu = r.valeur().sortie_standard;
    // Another network holding nothing but its own loopback; the same user, owning what it
    // writes.
    EXPECT_EQ(vu.find(propre), std::string::npos) << vu;
    EXPECT_TRUE(vu.ends_with(attendu_fin)) << vu;
    struct stat st {};
    ASSERT_EQ(::stat((travail.valeur().chemin() / "ecrit").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
}

TEST_F(Executer, TemporairesDImageMagickRetiresApresLui) {
  // ImageMagick's own temporary files go to a folder of the run, gone once it has ended.
  DossierTemporaire temp;
  VariableTemporaire tmpdir{"TMPDIR", temp.chemin().string()};
  VariableTemporaire autre{"MAGICK_TEMPORARY_PATH", "/ailleurs"};
  script(outils, "imagemagick/magick",
         "echo \"$MAGICK_TEMPORARY_PATH\"; ln -s /etc/hostname \"$MAGICK_TEMPORARY_PATH/magick-x\"");
  auto r = lancer_binaire(hors_tache, "magick", {"a.svg", "png:-"}, {});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  // (In its namespaces, the run's folder is its /tmp; without them, it lies in this process's
  // temporary directory.)
  const auto du_run = [&](const std::string& sortie) {
    const std::filesystem::path vu = sortie.substr(0, sortie.size() - 1);
    return mode_confinement() == ModeConfinement::Espace ? vu == "/tmp"
                                                          : est_dans(temp.chemin(), vu);
  };
  EXPECT_TRUE(du_run(r.valeur().sortie_standard)) << r.valeur().sortie_standard;
  EXPECT_TRUE(std::filesystem::is_empty(temp.chemin()));
  // Every program has its temporary directory there, in a folder of its run.
  script(outils, "qpdf/qpdf", "echo \"$TMPDIR\"");
  auto q = lancer_binaire(hors_tache, "qpdf", {}, {});
  ASSERT_TRUE(q.ok());
  EXPECT_TRUE(du_run(q.valeur().sortie_standard)) << q.valeur().sortie_standard;
  EXPECT_TRUE(std::filesystem::is_empty(temp.chemin()));
}

TEST_F(Executer, DossierDeTravail) {
  DossierTemporaire travail;
  script(outils, "pandoc/pandoc", "pwd");
  auto r = lancer_binaire_dans(hors_tache, "pandoc", {}, {}, travail.chemin());
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(r.valeur().sortie_standard,
            std::filesystem::canonical(travail.chemin()).string() + "\n");

  // A relative tools folder names the same program from another working folder.
  {
    auto ici = std::filesystem::current_path();
    std::filesystem::current_path(outils.chemin().parent_path());
    VariableTemporaire relatif{"VIREOL_BIN", outils.chemin().filename().string()};
    auto r2 = lancer_binaire_dans(hors_tache, "pandoc", {}, {}, travail.chemin());
    std::filesystem::current_path(ici);
    ASSERT_TRUE(r2.ok()) << afficher_erreur(r2.erreur());
    EXPECT_EQ(r2.valeur().sortie_standard, r.valeur().sortie_standard);
  }

  auto absent = lancer_binaire_dans(hors_tache, "pandoc", {}, {}, travail / "absent");
  ASSERT_FALSE(absent.ok());
  EXPECT_TRUE(absent.erreur().est_io());
}

TEST_F(Executer, StatutNonNulDevientEchecAvecLesQuatreDernieresLignes) {
  script(outils, "qpdf/qpdf", "echo sortie; printf 'a\\nb\\nc\\nd\\ne\\n' >&2; exit 3");
  auto r = lancer_binaire(hors_tache, "qpdf", {}, {});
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
    auto r = lancer_binaire_suivi(hors_tache, "qpdf", {code}, {}, [&vues](std::string_view ligne) {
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
  auto r = lancer_binaire(hors_tache, "qpdf", {}, {});
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.erreur().est_echec());
  EXPECT_EQ(std::get<Erreur::Echec>(r.erreur().genre).code, 128 + 9);
  EXPECT_EQ(afficher_erreur(r.erreur()), "qpdf a été interrompu (signal 9)");
}

std::string lire_proc(pid_t pid, const char* quoi) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/" + quoi, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST_F(Executer, LaGardeSeNommeEtPasseSIGTERMAuProgramme) {
  // The program tells its parent (the guard) through a FIFO, then waits to be ended.
  auto tube = outils.chemin() / "garde";
  ASSERT_EQ(::mkfifo(tube.c_str(), 0600), 0);
  script(outils, "qpdf/qpdf", "echo $PPID > '" + tube.string() + "'; exec sleep 30");
  auto execution =
      std::async(std::launch::async, [] { return lancer_binaire(hors_tache, "qpdf", {}, {}); });
  std::ifstream lecture(tube);
  pid_t garde = 0;
  lecture >> garde;
  ASSERT_GT(garde, 0);
  EXPECT_EQ(lire_proc(garde, "comm"), "vireol-garde\n");
  EXPECT_EQ(lire_proc(garde, "cmdline"), std::string("vireol-garde", sizeof "vireol-garde"));
  // A SIGTERM to the guard alone, from another process than the one it runs for (which signals
  // the whole group itself), ends the program, which reports it.
  const pid_t autre = ::fork();
  if (autre == 0) ::_exit(::kill(garde, SIGTERM) == 0 ? 0 : 1);
  int statut = 0;
  ASSERT_EQ(::waitpid(autre, &statut, 0), autre);
  ASSERT_EQ(statut, 0);
  auto r = execution.get();
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.erreur().est_echec());
  EXPECT_EQ(std::get<Erreur::Echec>(r.erreur().genre).code, 128 + SIGTERM);
}

TEST_F(Executer, GrosseSortieDErreurNeBloquePas) {
  // 5 MB on standard error, then standard output: both pipes must be drained together. Of
  // standard error, the end is kept (where a program's last words are).
  script(outils, "qpdf/qpdf",
         "head -c 5000000 /dev/zero | tr '\\000' x >&2; echo fin >&2; "
         "head -c 300000 /dev/zero | tr '\\000' y");
  auto r = lancer_binaire(hors_tache, "qpdf", {}, {});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(r.valeur().erreur_standard.size(), size_t{1} << 20);
  EXPECT_TRUE(r.valeur().erreur_standard.ends_with("xxfin\n"));
  EXPECT_EQ(r.valeur().sortie_standard.size(), 300000u);
}

TEST_F(Executer, ProgrammeQuiNePeutDemarrerDonneIo) {
  script(outils, "qpdf/qpdf", "");
  tests::DossierTemporaire autre;
  auto chemin = autre.ecrire("qpdf/qpdf", "#!/chemin/absent/sh\n");
  ::chmod(chemin.c_str(), 0755);
  VariableTemporaire bin2{"VIREOL_BIN", autre.chemin().string()};
  auto r = lancer_binaire(hors_tache, "qpdf", {}, {});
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
  // A confined program writes in a work folder of its job.
  auto d = creer_dossier_travail();
  ASSERT_TRUE(d.ok());
  auto image = (d.valeur().chemin() / "a.png").string();
  ASSERT_TRUE(lancer_binaire(hors_tache, "magick", {"-size", "7x5", "xc:red", image},
                             {.sorties = {image}})
                  .ok());
  auto r = lancer_binaire(hors_tache, "magick", {"identify", "-format", "%w %h", image},
                          {.lectures = {image}});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(r.valeur().sortie_standard, "7 5");
}

}  // namespace
}  // namespace vireol
