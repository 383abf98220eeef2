// What the set-up and the tray call in the wheel and update areas. The parts those areas have
// not built yet are plain calls that they fill.
#include "application/application.hpp"
#include "application/roue_bureau.hpp"
#include "commandes/corps.hpp"
#include "glisser/branchement.hpp"
#include "glisser/canal.hpp"
#include "glisser/crochet.hpp"
#include "glisser/crochet_x11.hpp"
#include "glisser/fil_roue.hpp"
#include "glisser/pause.hpp"
#include "glisser/veilleur.hpp"
#include "instance/demande.hpp"
#include "instance/instance.hpp"
#include "plateau/plateau.hpp"
#include "reglages/reglages.hpp"

namespace vireol {

void demarrer_maj(Application&) {
  // The update state and the daily check belong to the update area.
}

void installer_depuis_menu(Application&) {
  // The installation of a waiting update belongs to the update area.
}

void demarrer_roue(Application& app) {
  // The keys of the settings in force (their defaults when the file is absent or unreadable).
  appliquer_touches(encoder_reglages(charger_reglages()));
  ROUE_EN_PAUSE.store(EN_PAUSE.load());
  app.ecouter(EVENEMENT_PAUSE, [](const std::string& charge) { ecoute_pause(charge); });
  // Listeners of "vireol://reglages" and "vireol://action": with the hook and the actions.
  auto canal = creer_canal_roue();
  // The window `roue` lets the pointer through, with its drop layer and its blur layer.
  bool flou = preparer_bureau_roue(app, canal.expediteur);
  if (auto dossier = dossier_demandes()) ecouter_clic_droit(dossier.valeur(), canal.expediteur);
  if (auto demande = demande_ligne_commande()) {
    DemandeGroupee groupe{demande->sans_chemin(), {}};
    if (demande->chemin()) groupe.chemins.push_back(*demande->chemin());
    (void)canal.expediteur.envoyer(std::move(groupe));
  }
  demarrer_crochet(canal.expediteur);
  // The wheel thread places the windows on the desktop, sends the wheel's state to the page of
  // `roue`, and runs what it launches as badge jobs.
  PortsRoue ports;
  ports.emetteur = app.emetteur();
  ports.drapeaux_changes = reveiller_crochet;
  PortsPastille pastille;
  pastille.emetteur = app.emetteur();
  brancher_bureau_roue(app, ports, pastille);
  brancher_lancement(ports, ports_lancement(services_commandes(app), std::move(pastille)));
  demarrer_fil_roue(std::move(ports), std::move(canal.recepteur), flou).detach();
}

}  // namespace vireol
