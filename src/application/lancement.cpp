#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "actions/deplacer_gtk.hpp"
#include "actions/etagere_gtk.hpp"
#include "actions/partage_gtk.hpp"
#include "actions/presse_papiers_gtk.hpp"
#include "application/application.hpp"
#include "commandes/mesures.hpp"
#include "commandes/taches.hpp"
#include "nommage/dossier_processus.hpp"
#include "nommage/reservations.hpp"
#include "instance/demande.hpp"
#include "instance/instance.hpp"
#include "lancement/lancement.hpp"

namespace vireol {

namespace {

[[noreturn]] void terminer(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Background threads are not waited for; the jobs were cancelled before.
  std::_Exit(code);
}

[[noreturn]] void echec_demarrage(const std::string& ligne) {
  std::fprintf(stderr, "%s\n", ligne.c_str());
  terminer(101);
}

// SIGTERM and SIGINT end the event loop as the tray's quit item does.
void quitter_sur_signal(Application& app) {
  for (int s : {SIGTERM, SIGINT}) {
    g_unix_signal_add(
        s,
        [](gpointer d) -> gboolean {
          static_cast<Application*>(d)->quitter(0);
          return G_SOURCE_CONTINUE;
        },
        &app);
  }
}

}  // namespace

void lancer_application(const std::vector<std::string>& tous) {
  if (auto inscrire = interrupteur_menu(tous)) {
    std::error_code ec;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) terminer(1);
    terminer(menu_ligne_commande(*inscrire, executable).ok() ? 0 : 1);
  }

  std::vector<std::string> arguments(tous.begin() + (tous.empty() ? 0 : 1), tous.end());
  {
    // Read here only to decide the hand-over; the wheel's set-up reads it again.
    std::optional<std::vector<std::string>> pour_instance;
    if (demande_ligne_commande()) pour_instance = arguments;
    if (instance_unique(pour_instance)) return;
  }

  // What an earlier instance killed mid-job left beside the user's files is removed now, and
  // this instance's reservations are journalled. Without a journal, jobs still run.
  if (auto journal = ouvrir_journal(dossier_journaux()); !journal.ok())
    std::fprintf(stderr, "journal des réservations : %s\n", afficher_erreur(journal.erreur()).c_str());

  auto contexte = contexte_sur_fil([] { return construire_contexte(pages_du_programme()); });
  if (!contexte) echec_demarrage(contexte.erreur());

  auto creee = Application::creer(std::move(contexte).valeur());
  if (!creee) echec_demarrage("Vireol n'a pas pu démarrer: " + creee.erreur());
  Application& app = *creee.valeur();
  enregistrer_etats_commandes(app.etats());
  remplir_actions_presse_papiers_terminal(app);
  remplir_action_etagere(app);
  remplir_action_deplacer(app);
  remplir_action_partager(app);
  remplir_mesures_bloquantes();
  installer_gestionnaire(app);
  quitter_sur_signal(app);
  const int code = app.executer(preparer_application);
  // "Quitter Vireol", SIGTERM and SIGINT: the running jobs are cancelled and leave nothing behind.
  arreter_taches();
  liberer_dossier_processus();
  fermer_journal();
  terminer(code);
}

}  // namespace vireol
