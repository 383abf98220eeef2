/*
 * Brings the wheel up through ports supplied by the caller. One channel ties the parts together:
 * its sender goes to the drop layer, the right-click watcher and the keyboard thread, and carries
 * this launch's own request, while its receiver goes to the wheel thread in the last step. The
 * settings and action listeners bypass that channel: they parse a payload and act directly through
 * the ports.
 */
#include "glisser/demarrage_roue.hpp"

#include <memory>

#include "commun/ports.hpp"
#include "commun/journal.hpp"
#include "glisser/pastille.hpp"
#include "glisser/pause.hpp"
#include "options/decodage.hpp"

namespace vireol {

void ecoute_reglages(const PortsDemarrageRoue& ports, std::string_view charge) {
  if (auto valeur = options::analyser_json(charge)) ports.appliquer_touches(*valeur);
}

void ecoute_action(const PortsDemarrageRoue& ports, std::string_view charge) {
  auto valeur = options::analyser_json(charge);
  if (!valeur) return;
  auto resultat = lire_resultat_action(*valeur);
  if (!resultat) return;
  // The position is read when the result arrives, and only after the payload has passed both
  // checks.
  PointEcran p = ports.position_lancement();
  ports.montrer_pastille(p.x, p.y, *resultat);
}

// A port added to the struct must be listed here too, or `demarrer_roue` will not notice its
// absence.
std::string ports_absents(const PortsDemarrageRoue& p) {
  return ports_absents("PortsDemarrageRoue",
                       {VIREOL_PORT(p, reglages), VIREOL_PORT(p, appliquer_touches),
                        VIREOL_PORT(p, ecouter), VIREOL_PORT(p, fenetre_roue),
                        VIREOL_PORT(p, ignorer_pointeur), VIREOL_PORT(p, creer_calque_depot),
                        VIREOL_PORT(p, creer_calque_flou), VIREOL_PORT(p, ecouter_clic_droit),
                        VIREOL_PORT(p, demande_ligne_commande), VIREOL_PORT(p, demarrer_crochet),
                        VIREOL_PORT(p, demarrer_fil), VIREOL_PORT(p, position_lancement),
                        VIREOL_PORT(p, montrer_pastille), VIREOL_PORT(p, arreter)});
}

void demarrer_roue(PortsDemarrageRoue ports) {
  exiger_ports(ports_absents(ports));
  ports.appliquer_touches(ports.reglages());

  // The listeners outlive this call: they share one copy of the ports.
  auto partage = std::make_shared<const PortsDemarrageRoue>(ports);
  ports.ecouter("vireol://reglages",
                [partage](const std::string& charge) { ecoute_reglages(*partage, charge); });
  ports.ecouter("vireol://pause", [](const std::string& charge) { ecoute_pause(charge); });
  ports.ecouter(EVENEMENT_ACTION,
                [partage](const std::string& charge) { ecoute_action(*partage, charge); });

  auto canal = creer_canal_roue();

  bool flou = false;
  if (ports.fenetre_roue()) {
    ports.ignorer_pointeur();
    ports.creer_calque_depot(canal.expediteur);
    flou = ports.creer_calque_flou();
    journal(std::string("flou derrière la roue : ") + (flou ? "true" : "false"));
  }

  ports.ecouter_clic_droit(canal.expediteur);

  if (auto demandes = ports.demande_ligne_commande(); !demandes.empty()) {
    // `front()` relies on the emptiness check above. Requests for /a and /b become one message
    // whose `chemins` is {/a, /b}; a request without a path adds nothing to that list.
    DemandeGroupee groupe{demandes.front().sans_chemin(), {}};
    for (const auto& d : demandes)
      if (d.chemin()) groupe.chemins.push_back(*d.chemin());
    (void)canal.expediteur.envoyer(std::move(groupe));
  }

  ports.demarrer_crochet(canal.expediteur);

  // `flou` is still false here when the window does not exist.
  if (!ports.demarrer_fil(std::move(canal.recepteur), flou)) ports.arreter("fil de la roue");
}

}  // namespace vireol
