// Where the program's command table meets the shell.
#include "actions/deplacer_gtk.hpp"
#include "actions/etagere_gtk.hpp"
#include "actions/partage_gtk.hpp"
#include "actions/presse_papiers_gtk.hpp"
#include "application/application.hpp"
#include "application/roue_bureau.hpp"
#include "commandes/fenetres_outils.hpp"
#include "commandes/mesures.hpp"
#include "commandes/table.hpp"

namespace vireol {

void remplir_tables_commandes(Application& app, TablesCommandes& tables) {
  remplir_actions_presse_papiers_terminal(app, tables.actions);
  remplir_action_etagere(app, tables.actions);
  remplir_action_deplacer(app, tables.actions);
  remplir_action_partager(app, tables.actions);
  remplir_mesures_bloquantes(tables.mesures);
}

// The result points into the application and to the tables, and its functions hold the application
// by reference: both must outlive every copy of it.
ServicesCommandes services_du_programme(Application& app, const TablesCommandes& tables) {
  ServicesCommandes s;
  s.pool = &app.pool();
  s.emetteur = app.emetteur();
  s.etats = &app.etats();
  s.tables = &tables;
  s.ouvrir_fenetre = [&app](const ConfigFenetre& config) {
    Resultat<void, std::string> resultat = Rien{};
    // Captures the local result by reference, which is valid only because both paths below finish
    // this job before the function returns. On the main thread it is called directly, since
    // waiting there for the loop would block the very thread that has to run it.
    auto ouvrir = [&] {
      auto fenetre = app.creer_fenetre(config);
      if (!fenetre.ok()) {
        resultat = echec(fenetre.erreur());
        return;
      }
      // A label such as "outil-3" is followed as a tool window; another label only gets the focus.
      if (config.label.starts_with("outil-")) suivre_fenetre_outil(app, *fenetre.valeur());
      fenetre.valeur()->focus();
    };
    if (app.sur_fil_principal())
      ouvrir();
    else
      app.sur_boucle_attendre(ouvrir);
    return resultat;
  };
  s.fermer_pastille = [&app](uint64_t id) { fermer_pastille_bureau(app, id); };
  s.fermer_fenetre = [&app](const std::string& label) {
    // After the command's reply: both run on the main loop, in that order.
    app.sur_boucle([&app, label] {
      if (Fenetre* f = app.fenetre(label)) f->fermer();
    });
  };
  return s;
}

void enregistrer_etats_commandes(EtatsGeres& etats) { etats.gerer<EtatOutils>(); }

}  // namespace vireol
