#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>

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
  // The pages of this start still loading, shared by their handlers: the last one announces
  // and frees it.
  auto* restantes = new int(0);
  for (const char* label : {"roue", "pastille"}) {
    Fenetre* f = app.fenetre(label);
    if (!f || !f->vue()) continue;
    ++*restantes;
    g_signal_connect(f->vue(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView* vue, WebKitLoadEvent etape, gpointer donnees) {
                       if (etape != WEBKIT_LOAD_FINISHED) return;
                       g_signal_handlers_disconnect_by_data(vue, donnees);
                       auto* reste = static_cast<int*>(donnees);
                       if (--*reste > 0) return;
                       delete reste;
                       annoncer();
                     }),
                     restantes);
  }
  if (*restantes == 0) {
    delete restantes;
    annoncer();
  }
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
