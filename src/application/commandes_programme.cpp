// Where the program's command table meets the shell.
#include <mutex>

#include "application/application.hpp"
#include "application/roue_bureau.hpp"
#include "commandes/fenetres_outils.hpp"
#include "commandes/table.hpp"

namespace vireol {

namespace {

// The shell's services as the commands see them; built on the first call for an application.
ServicesCommandes services_du_programme(Application& app) {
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
  s.fermer_pastille = [&app](uint64_t id) { fermer_pastille_bureau(app, id); };
  s.fermer_fenetre = [&app](const std::string& label) {
    // After the command's reply: both run on the main loop, in that order.
    app.sur_boucle([&app, label] {
      if (Fenetre* f = app.fenetre(label)) f->fermer();
    });
  };
  return s;
}

}  // namespace

void enregistrer_etats_commandes(EtatsGeres& etats) { etats.gerer<EtatOutils>(); }

const ServicesCommandes& services_commandes(Application& app) {
  // The program has one application; a process that makes another after the first has ended
  // (the shell's tests) gets services bound to the new one, not to the one that is gone.
  static std::mutex verrou;
  static const Application* liee = nullptr;
  static ServicesCommandes services;
  std::lock_guard garde(verrou);
  if (liee != &app) {
    services = services_du_programme(app);
    liee = &app;
  }
  return services;
}

bool traiter_commande_programme(Application& app, Invocation& inv) {
  return traiter_commande(services_commandes(app), inv);
}

}  // namespace vireol
