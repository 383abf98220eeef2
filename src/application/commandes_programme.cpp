// Where the program's command table meets the shell.
#include "application/application.hpp"
#include "commandes/fenetres_outils.hpp"
#include "commandes/mesures_media.hpp"
#include "commandes/table.hpp"

namespace vireol {

namespace {

// The shell's services as the commands see them; built once, on the first call.
ServicesCommandes services_du_programme(Application& app) {
  installer_mesures_media();
  ServicesCommandes s;
  s.pool = &app.pool();
  s.emetteur = app.emetteur();
  s.etats = &app.etats();
  s.ouvrir_fenetre = [&app](const ConfigFenetre& config) {
    Resultat<void, std::string> resultat = Rien{};
    auto ouvrir = [&] {
      auto fenetre = app.creer_fenetre(config);
      if (!fenetre.ok()) {
        resultat = echec(fenetre.erreur());
        return;
      }
      fenetre.valeur()->focus();
    };
    if (app.sur_fil_principal())
      ouvrir();
    else
      app.sur_boucle_attendre(ouvrir);
    return resultat;
  };
  return s;
}

}  // namespace

void enregistrer_etats_commandes(EtatsGeres& etats) { etats.gerer<EtatOutils>(); }

const ServicesCommandes& services_commandes(Application& app) {
  static const ServicesCommandes services = services_du_programme(app);
  return services;
}

bool traiter_commande_programme(Application& app, Invocation& inv) {
  return traiter_commande(services_commandes(app), inv);
}

}  // namespace vireol
