#include "application/roue_bureau.hpp"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cmath>
#include <memory>

#include "glisser/depot_gtk.hpp"
#include "glisser/flou.hpp"
#include "glisser/flou_x11.hpp"
#include "glisser/journal.hpp"
#include "glisser/placement.hpp"
#include "glisser/pointeur_x11.hpp"

namespace vireol {

namespace {

// The blur window; made once on the main thread, used only there.
std::unique_ptr<FenetreFlouX11>& fenetre_flou() {
  static std::unique_ptr<FenetreFlouX11> f;
  return f;
}

// GDK gives monitors and window positions in logical pixels, with one integer scale for the
// whole screen; placement works in physical pixels. This is the one place that converts.
MoniteurPhysique physique(GdkMonitor* m) {
  GdkRectangle zone;
  gdk_monitor_get_workarea(m, &zone);
  int s = std::max(1, gdk_monitor_get_scale_factor(m));
  return MoniteurPhysique{zone.x * s, zone.y * s, static_cast<uint32_t>(std::max(0, zone.width) * s),
                          static_cast<uint32_t>(std::max(0, zone.height) * s), double(s)};
}

std::optional<MoniteurPhysique> moniteur_en(int32_t x, int32_t y) {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return std::nullopt;
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(d, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    int64_t s = std::max(1, gdk_monitor_get_scale_factor(m));
    if (x >= g.x * s && x < (int64_t{g.x} + g.width) * s && y >= g.y * s &&
        y < (int64_t{g.y} + g.height) * s)
      return physique(m);
  }
  return std::nullopt;
}

std::optional<MoniteurPhysique> moniteur_principal() {
  GdkDisplay* d = gdk_display_get_default();
  GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
  if (!m) return std::nullopt;
  return physique(m);
}

int32_t logique(int32_t v, int echelle) {
  return static_cast<int32_t>(std::floor(double(v) / std::max(1, echelle)));
}

PortsPlacement ports_placement(Application& app) {
  PortsPlacement p;
  p.existe = [&app](std::string_view l) { return app.fenetre(std::string(l)) != nullptr; };
  p.deplacer = [&app](std::string_view l, int32_t x, int32_t y) {
    if (Fenetre* f = app.fenetre(std::string(l))) {
      int s = f->facteur_echelle();
      f->deplacer(logique(x, s), logique(y, s));
    }
  };
  p.montrer = [&app](std::string_view l) {
    if (Fenetre* f = app.fenetre(std::string(l))) f->montrer();
  };
  p.cacher = [&app](std::string_view l) {
    if (Fenetre* f = app.fenetre(std::string(l))) f->cacher();
  };
  p.echelle = [&app](std::string_view l) -> std::optional<double> {
    if (Fenetre* f = app.fenetre(std::string(l))) return double(f->facteur_echelle());
    return std::nullopt;
  };
  p.moniteur_en = moniteur_en;
  p.moniteur_principal = moniteur_principal;
  p.mettre_a_jour_flou = [](const EtatRoue& e, double s) {
    mettre_a_jour_flou(flou_du_processus(), e, s);
  };
  if (fenetre_flou()) {
    CalqueFlouPlace f;
    f.saisir = [](int32_t x, int32_t y, int32_t t) { fenetre_flou()->saisir(x, y, t); };
    f.placer = [](int32_t x, int32_t y, int32_t t) { fenetre_flou()->placer(x, y, t); };
    f.cacher = [] { fenetre_flou()->cacher(); };
    p.flou = std::move(f);
  }
  p.depot = calque_depot_place();
  return p;
}

}  // namespace

void ignorer_pointeur_roue(Application& app) {
  Fenetre* roue = app.fenetre("roue");
  if (!roue) return;
  // The wheel never takes the pointer: clicks reach what lies beneath, drags the drop layer.
  cairo_region_t* vide = cairo_region_create();
  gtk_widget_input_shape_combine_region(roue->widget(), vide);
  cairo_region_destroy(vide);
}

void creer_depot_roue(Application& app, const ExpediteurRoue& emetteur) {
  if (Fenetre* roue = app.fenetre("roue")) creer_calque_depot(roue->widget(), emetteur);
}

bool creer_flou_roue(Application& app) {
  bool flou = creer_calque_flou(flou_du_processus(), [&app]() -> std::optional<PortsFlou> {
    auto f = FenetreFlouX11::creer([&app] {
      Fenetre* r = app.fenetre("roue");
      return r ? r->poignee_native() : 0ul;
    });
    if (!f) return std::nullopt;
    fenetre_flou() = std::move(f);
    PortsFlou p;
    // Clips come from the wheel thread, the growth threads and the card-size command: each is
    // posted to the main loop, where one that a newer shape has overtaken is dropped.
    p.appliquer_decoupe = [&app](const DecoupeFlou& d) {
      auto appliquer = [d] {
        if (fenetre_flou() && decoupe_a_jour(flou_du_processus(), d)) fenetre_flou()->decouper(d);
      };
      if (app.sur_fil_principal())
        appliquer();
      else
        app.sur_boucle(appliquer);
    };
    return p;
  });
  return flou;
}

void brancher_bureau_roue(Application& app, PortsRoue& roue, PortsPastille& pastille) {
  roue.curseur = curseur_x11;
  roue.bouton_principal = bouton_principal_x11;
  roue.journal_sous_curseur = noter_sous_curseur_x11;
  roue.montrer_roue = [&app](const EtatRoue& etat, int32_t x, int32_t y) {
    std::optional<PlacementRoue> placement;
    app.sur_boucle_attendre([&] { placement = montrer_roue(ports_placement(app), etat, x, y); });
    return placement;
  };
  roue.cacher_roue = [&app](const EtatRoue& etat) {
    app.sur_boucle_attendre([&] { cacher_roue(ports_placement(app), etat); });
  };
  roue.mettre_a_jour_flou = [](const EtatRoue& etat, double echelle) {
    mettre_a_jour_flou(flou_du_processus(), etat, echelle);
  };
  pastille.placer_pastille = [&app](int32_t x, int32_t y) {
    app.sur_boucle([&app, x, y] { placer_pastille(ports_placement(app), x, y); });
  };
  pastille.cacher_pastille = [&app] {
    app.sur_boucle([&app] { cacher_pastille(ports_placement(app)); });
  };
}

}  // namespace vireol
