#include "binaires/annulation.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>

#include "binaires/executer.hpp"
#include "binaires/outils_test.hpp"
#include "commun/fil.hpp"

namespace vireol {
namespace {

using namespace std::chrono_literals;
using tests::DossierTemporaire;
using tests::lire_fichier;
using tests::script;
using tests::VariableTemporaire;

class Annulation : public ::testing::Test {
 protected:
  DossierTemporaire outils;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  // The stand-ins write where their test says: the runner's confinement has tests of its own.
  VariableTemporaire libre{"VIREOL_CONFINEMENT", "aucun"};

  // The pid a stand-in wrote once it runs (real processes: waited for, never slept on blindly).
  pid_t pid_ecrit(const std::filesystem::path& fichier) {
    pid_t pid = -1;
    (void)tests::attendre([&] {
      const auto t = lire_fichier(fichier);
      if (t.empty() || t.back() != '\n') return false;
      pid = std::stoi(t);
      return true;
    });
    return pid;
  }
};

bool vivant(pid_t pid) {
  // A zombie still answers kill(): read its state.
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string tout;
  std::getline(f, tout);
  auto fin = tout.rfind(')');
  return fin != std::string::npos && tout.size() > fin + 2 && tout[fin + 2] != 'Z';
}

// Each program runs in a group of its own, led by its guard (its parent), not in ours.
TEST_F(Annulation, ChaqueProgrammeDansSonPropreGroupe) {
  script(outils, "qpdf/qpdf", "cut -d' ' -f4,5 /proc/$$/stat");
  auto r = lancer_binaire(hors_tache, "qpdf", {}, {});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  std::istringstream lignes(r.valeur().sortie_standard);
  long parent = 0, groupe = 0;
  lignes >> parent >> groupe;
  EXPECT_EQ(parent, groupe);
  EXPECT_NE(parent, static_cast<long>(::getpid()));
  EXPECT_NE(groupe, static_cast<long>(::getpgrp()));
}

// What a program starts and leaves behind, even in a session of its own, ends with it.
TEST_F(Annulation, CeQuUnProgrammeLaisseMeurtAvecLui) {
  DossierTemporaire d;
  const auto fichier = d / "demon";
  script(outils, "qpdf/qpdf",
         "setsid sh -c 'echo $$ > \"$1\"; exec sleep 300' sh \"$1\" > /dev/null 2>&1 & "
         "while [ ! -s \"$1\" ]; do sleep 0.01; done");
  auto r = lancer_binaire(hors_tache, "qpdf", {fichier.string()}, {.sorties = {fichier}});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  const pid_t demon = pid_ecrit(fichier);
  ASSERT_GT(demon, 0);
  EXPECT_TRUE(tests::attendre([&] { return !vivant(demon); }));
}

// SIGTERM first; a program that ignores it gets SIGKILL once the grace has passed. Whatever it
// started in its group goes with it. Each case says what only the promise allows, at any speed:
// with a grace far beyond any scheduling delay, a program that dies of SIGTERM is never killed;
// a program that ignores SIGTERM is killed, and not before its grace.
TEST_F(Annulation, AnnulerUneTacheArreteSesProgrammes) {
  struct Cas {
    const char* quoi;
    const char* corps;
    std::chrono::milliseconds grace;
    uint32_t code;
  };
  const Cas cas[] = {
      {"SIGTERM suffit", "sleep 30 & echo $! > \"$2\"; echo $$ > \"$1\"; wait", 60s,
       128 + SIGTERM},
      {"SIGTERM ignoré", "trap '' TERM; sleep 30 & echo $! > \"$2\"; echo $$ > \"$1\"; "
                         "while :; do wait; done",
       300ms, 128 + SIGKILL},
  };
  uint64_t numero = 9000;
  for (const auto& c : cas) {
    const NumeroTache tache(++numero);
    DossierTemporaire d;
    script(outils, "qpdf/qpdf", c.corps);
    auto fichier_pid = d / "pid", fichier_fils = d / "fils";
    InscriptionTache inscription(tache);
    auto run = std::async(std::launch::async, [&] {
      auto r = lancer_binaire(tache, "qpdf", {fichier_pid.string(), fichier_fils.string()},
                                  {.sorties = {fichier_pid, fichier_fils}});
      return std::pair{std::move(r), std::chrono::steady_clock::now()};
    });
    const pid_t pid = pid_ecrit(fichier_pid);
    const pid_t fils = pid_ecrit(fichier_fils);
    ASSERT_GT(pid, 0) << c.quoi;
    // Cancelled before its runner has registered it, a program is killed at once: the cancel
    // comes once it is registered, as it would after any real delay.
    (void)tests::attendre([&] { return groupes_inscrits(tache) != 0; });
    ASSERT_EQ(groupes_inscrits(tache), 1u) << c.quoi;
    EXPECT_FALSE(annuler_groupes_tache(NumeroTache(numero + 1000), c.grace)) << "aucune tâche de ce numéro";
    const auto annulee = std::chrono::steady_clock::now();
    EXPECT_TRUE(annuler_groupes_tache(tache, c.grace));
    ASSERT_EQ(run.wait_for(120s), std::future_status::ready) << c.quoi;
    auto [r, fin] = run.get();
    if (c.code == 128 + SIGKILL) {
      EXPECT_GE(fin - annulee, c.grace) << c.quoi;
    }
    ASSERT_FALSE(r.ok()) << c.quoi;
    ASSERT_TRUE(r.erreur().est_echec()) << afficher_erreur(r.erreur());
    EXPECT_EQ(std::get<Erreur::Echec>(r.erreur().genre).code, static_cast<int32_t>(c.code))
        << c.quoi;
    // A process killed with its guard may take a moment to be gone.
    for (pid_t p : {pid, fils}) EXPECT_TRUE(tests::attendre([&] { return !vivant(p); })) << c.quoi;

    // A cancelled job starts nothing more.
    EXPECT_TRUE(tache_annulee(tache));
    auto refuse = lancer_binaire(tache, "qpdf", {(d / "x").string(), (d / "y").string()},
                                   {.sorties = {d / "x", d / "y"}});
    ASSERT_FALSE(refuse.ok());
    EXPECT_EQ(afficher_erreur(refuse.erreur()), "tâche annulée");
    EXPECT_FALSE(std::filesystem::exists(d / "x"));
  }
  // Another job, and runs outside any job, are not touched by these cancellations.
  script(outils, "qpdf/qpdf", "echo ok");
  const NumeroTache suivante(numero + 1);
  InscriptionTache autre(suivante);
  EXPECT_FALSE(tache_annulee(suivante));
  EXPECT_TRUE(lancer_binaire(suivante, "qpdf", {}, {}).ok());
  EXPECT_TRUE(lancer_binaire(hors_tache, "qpdf", {}, {}).ok());
}

// The grace timer of a cancelled job is a thread of the program's set: stopping the set ends it
// at once, long before its grace, and leaves the program to arreter_programmes. In a process of
// its own: the stops are for good.
TEST_F(Annulation, LeDelaiDeGraceSeTermineAvecLesFils) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        DossierTemporaire d;
        script(outils, "qpdf/qpdf", "trap '' TERM; echo $$ > \"$1\"; while :; do sleep 1; done");
        const NumeroTache tache(9500);
        InscriptionTache inscription(tache);
        auto run = std::async(std::launch::async, [&] {
          return lancer_binaire(tache, "qpdf", {(d / "pid").string()}, {.sorties = {d / "pid"}}).ok();
        });
        const pid_t pid = pid_ecrit(d / "pid");
        (void)tests::attendre([&] { return groupes_inscrits(tache) != 0; });
        if (pid <= 0 || groupes_inscrits(tache) != 1) std::_Exit(2);
        if (!annuler_groupes_tache(tache, std::chrono::hours(1))) std::_Exit(3);
        tests::fini_avant(10s, "l'arrêt des fils", [] { fils_du_programme().arreter(); });
        for (const auto& nom : fils_nommes_vivants())
          if (nom == "vireol-grace") std::_Exit(4);
        // Not killed by the timer: the program's stop does it.
        if (!vivant(pid)) std::_Exit(5);
        arreter_programmes(300ms);
        if (run.wait_for(60s) != std::future_status::ready || run.get()) std::_Exit(6);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A job tied to a closed window is cancelled as it registers, until a window of that label
// opens again (each application counts its tool windows from the start).
TEST(AnnulationFenetre, UnLabelRouvertNAnnulePlusSesTaches) {
  const std::string label = "outil-essai-rouvert";
  const NumeroTache tache(900001), suivante(900002);  // numbers no other test of this program uses
  EXPECT_EQ(annuler_taches_fenetre(label), 0u);
  {
    InscriptionTache fermee(tache, label);
    EXPECT_TRUE(tache_annulee(tache));
  }
  fenetre_taches_ouverte(label);
  InscriptionTache ouverte(suivante, label);
  EXPECT_FALSE(tache_annulee(suivante));
}

}  // namespace
}  // namespace vireol
