#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>

#include <memory>
#include <vector>

#include "application/application.hpp"
#include "application/plateau_gtk.hpp"

namespace vireol {

namespace {

// The start is over: what it allocated and freed goes back to the system. For the benchmark,
// with VIREOL_BANC_PRET set, the line "vireol: prêt" on the error output marks that moment.
void annoncer() {
  if (g_getenv("VIREOL_BANC_PRET")) {
    std::fputs("vireol: prêt\n", stderr);
    std::fflush(stderr);
  }
  malloc_trim(0);
}

// Once the tray is set up and the pages of the two hidden windows have loaded, the start is
// over (`annoncer`).
void annoncer_pret(Application& app) {
  std::vector<Fenetre*> pages;
  for (const char* label : {"roue", "pastille"})
    if (Fenetre* f = app.fenetre(label); f && f->vue()) pages.push_back(f);
  if (pages.empty()) {
    annoncer();
    return;
  }
  // The pages of this start still loading: the last one to load announces.
  auto restantes = std::make_shared<size_t>(pages.size());
  for (Fenetre* f : pages)
    f->apres_premier_chargement([restantes] {
      if (--*restantes == 0) annoncer();
    });
}

}  // namespace

void preparer_application(Application& app, ContexteProgramme& contexte) {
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
  p.demarrer_roue = [&app, &contexte] { demarrer_roue(app, contexte); };
  auto r = preparer_plateau(app.etats(), p);
  if (!r) {
    std::fprintf(stderr, "Failed to setup app: %s\n", r.erreur().c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  annoncer_pret(app);
}

void actualiser_menu_maj(Application& app, const std::optional<std::string>& version) {
  actualiser_menu_maj(app.etats(), version);
}

}  // namespace vireol
