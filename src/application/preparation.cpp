#include <cstdio>
#include <cstdlib>

#include "application/application.hpp"
#include "application/plateau_gtk.hpp"

namespace vireol {

void preparer_application(Application& app) {
  PreparationPlateau p;
  p.actions.plateau = std::make_shared<PlateauGtk>(app);
  p.actions.emettre = [&app](const std::string& nom, const nlohmann::ordered_json& charge) {
    return app.emettre(nom, charge);
  };
  p.actions.ouvrir_reglages = [&app] { (void)ouvrir_reglages(app); };
  p.actions.installer_maj = [&app] { installer_depuis_menu(app); };
  p.actions.quitter = [&app](int code) { app.quitter(code); };
  p.icone = app.contexte().icone_fenetre;
  p.demarrer_maj = [&app] { demarrer_maj(app); };
  p.demarrer_roue = [&app] { demarrer_roue(app); };
  auto r = preparer_plateau(app.etats(), p);
  if (!r) {
    std::fprintf(stderr, "Failed to setup app: %s\n", r.erreur().c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
}

void actualiser_menu_maj(Application& app, const std::optional<std::string>& version) {
  actualiser_menu_maj(app.etats(), version);
}

}  // namespace vireol
