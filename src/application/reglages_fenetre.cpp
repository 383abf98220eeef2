/*
 * Describes the settings window and opens it on the main loop, reusing one that exists.
 */
#include "application/application.hpp"

namespace vireol {

ConfigFenetre config_reglages() {
  ConfigFenetre c;
  c.label = "reglages";
  c.page = "reglages.html";
  c.titre = "Réglages de Vireol";
  c.largeur = 560;
  c.hauteur = 660;
  c.largeur_min = 440;
  c.hauteur_min = 420;
  return c;
}

Resultat<Fenetre*, std::string> ouvrir_reglages(Application& app) {
  // Returned as it stands if the lambda below never runs.
  Resultat<Fenetre*, std::string> r = echec(std::string("boucle d'événements arrêtée"));
  app.sur_boucle_attendre([&] {
    // Same label as in `config_reglages`, or an open window would not be found.
    if (Fenetre* f = app.fenetre("reglages")) {
      f->montrer();
      f->restaurer();
      f->focus();
      r = f;
    } else {
      r = app.creer_fenetre(config_reglages());
    }
  });
  return r;
}

}  // namespace vireol
