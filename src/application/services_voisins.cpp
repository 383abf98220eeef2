// What the set-up and the tray call in the wheel and update areas.
#include "application/application.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>

#include "application/roue_bureau.hpp"
#include "commandes/corps.hpp"
#include "commun/fil.hpp"
#include "glisser/branchement.hpp"
#include "glisser/canal.hpp"
#include "glisser/crochet.hpp"
#include "glisser/crochet_x11.hpp"
#include "glisser/demarrage_roue.hpp"
#include "glisser/lancement.hpp"
#include "glisser/fil_roue.hpp"
#include "glisser/pause.hpp"
#include "glisser/reveler_gtk.hpp"
#include "glisser/selection_x11.hpp"
#include "glisser/veilleur.hpp"
#include "instance/demande.hpp"
#include "instance/instance.hpp"
#include "lancement/ligne_commande.hpp"
#include "maj/etat.hpp"
#include "maj/installation.hpp"
#include "plateforme/processus.hpp"
#include "plateau/plateau.hpp"
#include "reglages/reglages.hpp"

namespace vireol {

void arreter_roue(ContexteProgramme& contexte) {
  // The wheel thread takes what was queued, then ends; the listeners that feed it next.
  contexte.fil_roue.arreter();
  contexte.fil_clic_droit.arreter();
  arreter_crochet();
}

void demarrer_maj(Application& app) {
  PortsMaj p = ports_maj_systeme();
  p.actualiser_menu = [&app](const std::optional<std::string>& v) { actualiser_menu_maj(app, v); };
  p.emetteur = app.emetteur();
  // A window that cannot open is left alone: the failure is already in the update state.
  p.ouvrir_reglages = [&app] { (void)ouvrir_reglages(app); };
  p.terminer = [&app](int code) { app.quitter(code); };
  demarrer_maj(app.etats(), std::move(p));
}

void installer_depuis_menu(Application& app) {
  // On the pool, detached: the tray's handler returns at once.
  (void)app.pool().lancer([&app] { tache_installation_maj(app.etats()); });
}

void demarrer_roue(Application& app, ContexteProgramme& contexte) {
  // The wheel thread places the windows on the desktop, sends the wheel's state to the page of
  // `roue`, reads the clipboard for the files of a request without a path, and runs what it
  // launches as badge jobs, whose first output is then shown in the file manager.
  PortsRoue roue;
  roue.emetteur = app.emetteur();
  roue.drapeaux_changes = reveiller_crochet;
  roue.selection_explorateur = [] { return selection_presse_papiers_x11(); };
  PortsPastille pastille;
  pastille.emetteur = app.emetteur();
  pastille.selectionner_dans_explorateur = selectionner_dans_explorateur_gio;
  brancher_bureau_roue(app, roue, pastille);
  PortsPastille pastille_actions = pastille;
  brancher_lancement(roue, ports_lancement(*contexte.services, std::move(pastille)));

  PortsDemarrageRoue p;
  p.reglages = [] { return nlohmann::json(encoder_reglages(charger_reglages())); };
  p.appliquer_touches = [](const nlohmann::json& j) { appliquer_touches(j); };
  p.ecouter = [&app](const std::string& nom, std::function<void(const std::string&)> rappel) {
    app.ecouter(nom, std::move(rappel));
  };
  p.fenetre_roue = [&app] { return app.fenetre("roue") != nullptr; };
  p.ignorer_pointeur = [&app] { ignorer_pointeur_roue(app); };
  p.creer_calque_depot = [&app, &contexte](const ExpediteurRoue& e) {
    creer_depot_roue(app, e, contexte.roue);
  };
  p.creer_calque_flou = [&app] { return creer_flou_roue(app); };
  p.ecouter_clic_droit = [&contexte](const ExpediteurRoue& e) {
    if (auto dossier = dossier_demandes())
      ecouter_clic_droit(contexte.fil_clic_droit, dossier.valeur(), e,
                         contexte.instance.evenement.load());
  };
  p.demande_ligne_commande = [] { return demandes_ligne_commande(); };
  // The resident instance holds the shortcut; a passing launch leaves it alone.
  p.demarrer_crochet = [&contexte](const ExpediteurRoue& e) {
    if (!contexte.passager.load()) demarrer_crochet(e, contexte.roue);
  };
  p.demarrer_fil = [roue = std::move(roue), &contexte](RecepteurRoue recepteur, bool flou) {
    // Once the program quits there is nothing to start.
    return contexte.fil_roue.demarrer([&]() -> FilArretable::Depart {
             auto fermeture = recepteur.expediteur();
             return {demarrer_fil_roue(roue, contexte.roue, std::move(recepteur), flou),
                     [fermeture] { fermeture.fermer(); }};
           }) != FilArretable::Issue::deja_en_cours;
  };
  p.position_lancement = position_lancement;
  p.montrer_pastille = [pastille_actions](int32_t x, int32_t y, const ResultatPastille& r) {
    montrer_pastille(pastille_actions, x, y, r);
  };
  p.arreter = [](std::string_view message) {
    std::fprintf(stderr, "Vireol : %.*s\n", static_cast<int>(message.size()), message.data());
    std::abort();
  };
  demarrer_roue(std::move(p));
}

}  // namespace vireol
