#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "actions/terminal.hpp"
#include "banc.hpp"
#include "commandes/mesures.hpp"
#include "commandes/propositions.hpp"
#include "commandes/taches.hpp"
#include "commun/fil.hpp"
#include "commun/reglages_tests.hpp"
#include "nommage/dossier_processus.hpp"
#include "nommage/reservations.hpp"

int main() {
  // A bench, not the program a user runs: it may be told to confine the programs as Vireol does
  // where namespaces are refused (VIREOL_CONFINEMENT=landlock), to measure what they cost.
  vireol::permettre_reglages_de_test();
  std::ios::sync_with_stdio(false);
  // The input is read on a thread of its own while replies are written under the writer's lock:
  // a tied input would flush the output from the reader thread, outside that lock, and could
  // send a line twice.
  std::cin.tie(nullptr);
  // SIGTERM and SIGINT are taken by a thread of their own (blocked everywhere else, the
  // programs run start with nothing blocked): the running jobs are cancelled and what they
  // reserved is removed before the process ends, as the program does when it quits.
  sigset_t arret;
  sigemptyset(&arret);
  sigaddset(&arret, SIGTERM);
  sigaddset(&arret, SIGINT);
  pthread_sigmask(SIG_BLOCK, &arret, nullptr);
  // At the end of the input, main sets `fin` and sends the thread SIGTERM itself: it then
  // returns and is joined.
  std::atomic<bool> fin{false};
  std::thread signaux = vireol::demarrer_fil("vireol-signaux", [arret, &fin] {
    int signal = 0;
    while (sigwait(&arret, &signal) != 0) {
    }
    if (fin.load()) return;
    vireol::arreter_taches();
    vireol::fils_du_programme().arreter();
    vireol::liberer_dossier_processus();
    vireol::fermer_journal();
    // Every line was flushed as it was written.
    std::_Exit(0);
  });

  // No display here: the clipboard actions refuse; the terminal starts as in the program.
  // The tables the commands read; the bench's work ends before they do.
  vireol::TablesCommandes tables;
  auto& actions = tables.actions;
  const auto sans_affichage = [](const std::vector<std::filesystem::path>&) -> vireol::ResultatVide {
    return vireol::echec(vireol::Erreur::non_pris_en_charge("presse-papiers indisponible sans affichage"));
  };
  actions.copier_fichiers = sans_affichage;
  actions.copier_chemins = sans_affichage;
  actions.ouvrir_terminal = [](const std::vector<std::filesystem::path>& f) {
    return vireol::ouvrir_terminal(f);
  };

  // What a process killed mid-job left is removed now; this process's reservations are journalled.
  if (auto ouvert = vireol::ouvrir_journal(vireol::dossier_journaux()); !ouvert.ok())
    std::fprintf(stderr, "journal des réservations : %s\n",
                 vireol::afficher_erreur(ouvert.erreur()).c_str());
  vireol::remplir_mesures_bloquantes(tables.mesures);
  const int code = vireol::banc::executer_banc(std::cin, std::cout, tables);
  fin.store(true);
  pthread_kill(signaux.native_handle(), SIGTERM);
  signaux.join();
  vireol::fils_du_programme().arreter();
  vireol::liberer_dossier_processus();
  vireol::fermer_journal();
  return code;
}
