#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "application/application.hpp"
#include "commandes/taches.hpp"
#include "commun/fil.hpp"
#include "commun/journal.hpp"
#include "instance/demande.hpp"
#include "instance/instance.hpp"
#include "lancement/lancement.hpp"
#include "lancement/lanceur.hpp"
#include "lancement/ligne_commande.hpp"
#include "maj/etat.hpp"
#include "nommage/dossier_processus.hpp"
#include "nommage/droits.hpp"
#include "nommage/reservations.hpp"
#include "plateforme/instance.hpp"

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

// A launch that carries out its own request without being the resident instance ends once that
// request is done: something of it was shown (the wheel, the badge, a tool window) and all of
// it is hidden again. A request that shows nothing within a minute is over too.
void quitter_une_fois_fait(Application& app) {
  struct Suivi {
    Application* app;
    bool vu = false;
    int tours = 0;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 500,
      [](gpointer d) -> gboolean {
        auto* s = static_cast<Suivi*>(d);
        bool montree = false;
        for (const auto& label : s->app->labels())
          if (auto* f = s->app->fenetre(label); f && f->visible()) montree = true;
        s->vu = s->vu || montree;
        ++s->tours;
        if ((s->vu && !montree) || (!s->vu && s->tours >= 120)) {
          s->app->quitter(0);
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      new Suivi{&app}, [](gpointer d) { delete static_cast<Suivi*>(d); });
}

// The start's command line: the usage error, and the commands answered without starting the
// program (help, version, the menu), end the process here.
LigneCommande ligne_de_demarrage(const std::vector<std::string>& tous, const PortsLanceur& ports) {
  // The same answers as the `vireol` command's, for a launch of this program by its own name.
  const std::span<const std::string> arguments(tous.data() + (tous.empty() ? 0 : 1),
                                               tous.size() - (tous.empty() ? 0 : 1));
  auto ligne = analyser_ligne_commande(arguments, ports.dossier_courant());
  if (!ligne) {
    ports.ecrire_erreurs(texte_erreur_usage(ligne.erreur()));
    terminer(CODE_ERREUR_USAGE);
  }
  using Genre = LigneCommande::Genre;
  switch (ligne.valeur().genre) {
    case Genre::Aide:
    case Genre::Version:
    case Genre::InscrireMenu:
    case Genre::DesinscrireMenu:
      terminer(executer_commande(tous, ports));
    case Genre::Demarrage:
      break;
  }
  return std::move(ligne).valeur();
}

// This launch's part beside the other instances of the user: false when its requests were
// handed over to the resident instance (nothing more to do here).
bool prendre_role(const LigneCommande& ligne, const PortsLanceur& ports,
                  ContexteProgramme& programme) {
  // A refused private folder leaves this launch without hand-over: said once, here.
  if (auto prive = plateforme::systeme_instance().dossier_prive(); !prive) {
    const std::string message =
        "Vireol : " + afficher_erreur(prive.erreur()) +
        " ; pas de lancement unique : les lancements suivants ne seront pas remis à celui-ci";
    ports.ecrire_erreurs(message + "\n");
    journal(message);
  }
  const auto& demandes = ligne.demandes;
  std::optional<std::vector<std::string>> pour_instance;
  if (!demandes.empty()) pour_instance = ligne.arguments;
  switch (decider_role(pour_instance, programme.instance)) {
    case RoleLancement::Remise:
      return false;
    case RoleLancement::Proprietaire: {
      // Requests may already wait in the folder, their signal lost: a launch that found the lock
      // held by a command about to become this program (its FIFO closed at that exec, the byte
      // with it). One signal of our own gives the watcher a first pass over them.
      const auto& systeme = plateforme::systeme_instance();
      if (auto prive = systeme.dossier_prive()) systeme.signaler(prive.valeur());
      break;
    }
    case RoleLancement::Secondaire:
      if (demandes.empty()) {
        // One instance per user: a plain launch while one runs has nothing to do.
        ports.ecrire_erreurs(TEXTE_DEJA_LANCE);
        terminer(0);
      }
      // The request could not be handed over: carried out here, then this process ends.
      programme.passager.store(true);
      break;
    case RoleLancement::Isole:
      if (!demandes.empty()) programme.passager.store(true);
      break;
  }
  return true;
}

// The application built on its context, wired, and run until the user quits: its exit code. The
// running jobs are cancelled before the application goes: its end joins the threads that run
// them (the pool's), which would otherwise wait for each job to end by itself.
int executer_application(ContexteProgramme& programme) {
  auto contexte = contexte_sur_fil([] { return construire_contexte(pages_du_programme()); });
  if (!contexte) echec_demarrage(contexte.erreur());

  auto creee = Application::creer(std::move(contexte).valeur());
  if (!creee) echec_demarrage("Vireol n'a pas pu démarrer: " + creee.erreur());
  Application& app = *creee.valeur();
  enregistrer_etats_commandes(app.etats());
  remplir_tables_commandes(app, programme.tables);
  programme.services.emplace(services_du_programme(app, programme.tables));
  installer_gestionnaire(app, *programme.services);
  quitter_sur_signal(app);
  if (programme.passager.load()) quitter_une_fois_fait(app);
  const int code =
      app.executer([&programme](Application& a) { preparer_application(a, programme); });
  arreter_taches();
  return code;
}

// "Quitter Vireol", SIGTERM and SIGINT, once the jobs are cancelled (executer_application): every
// thread of the program is woken and waited for.
void arreter_programme(ContexteProgramme& programme) {
  arreter_maj();
  arreter_roue(programme);
  fils_du_programme().arreter();
  liberer_dossier_processus();
  fermer_journal();
  // For the tests: the threads of the program still there (none).
  if (g_getenv("VIREOL_BANC_FILS")) {
    std::string restants = "vireol: fils restants :";
    for (const auto& nom : fils_nommes_vivants()) restants += " " + nom;
    std::fprintf(stderr, "%s\n", restants.c_str());
  }
}

}  // namespace

void lancer_application(const std::vector<std::string>& tous) {
  // What the jobs write stays private until complete; outputs get the user's modes at the end.
  rendre_creations_privees();
  // Lives until the process ends: this function never returns once a thread has started.
  ContexteProgramme programme;

  const auto ports = ports_lanceur();
  const LigneCommande ligne = ligne_de_demarrage(tous, ports);
  if (!prendre_role(ligne, ports, programme)) return;

  // What an earlier instance killed mid-job left beside the user's files is removed now, and
  // this instance's reservations are journalled. Without a journal, jobs still run.
  if (auto journal = ouvrir_journal(dossier_journaux()); !journal.ok())
    std::fprintf(stderr, "journal des réservations : %s\n", afficher_erreur(journal.erreur()).c_str());

  const int code = executer_application(programme);
  arreter_programme(programme);
  terminer(code);
}

}  // namespace vireol
