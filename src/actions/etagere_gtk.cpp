// The `float` action: the shelf window, created at the right edge of the monitor under the
// pointer, and snapped to the nearer side edge after the user drags it.
#include "actions/etagere_gtk.hpp"

#include <chrono>
#include <functional>
#include <optional>

#include <glib.h>

#include "actions/etagere.hpp"
#include "commandes/etagere.hpp"
#include "coquille/coquille.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

Erreur erreur_shell(const std::string& texte) { return Erreur::io(texte); }

Rectangle rectangle(const Moniteur& m) { return {m.x, m.y, m.largeur, m.hauteur}; }

// On the main loop: the window on its monitor's nearer side edge.
void etagere_aimanter(Fenetre& f) {
  auto m = f.moniteur();
  if (!m) return;
  const PositionEcran p = f.position();
  const TailleFenetre t = f.taille();
  if (auto cible = place_aimantee({p.x, p.y, t.largeur, t.hauteur}, rectangle(*m), m->echelle))
    f.deplacer(cible->x, cible->y);
}

// The snap timer of the shelf's moves, and whether one may start; main loop only.
std::optional<AimantageEtagere>& AIMANTAGE() {
  // Empty until the first move of the shelf; resetting it runs the destructor, which disarms a
  // pending timer.
  static std::optional<AimantageEtagere> aimantage;
  return aimantage;
}
bool SURVEILLANCE_ARRETEE = false;

PortsAimantage ports_aimantage(Application& app) {
  PortsAimantage ports;
  ports.armer = [](std::chrono::milliseconds periode, std::function<bool()> rappel) -> uint64_t {
    using Rappel = std::function<bool()>;
    // The callback lives on the heap and belongs to the GLib source. The destroy function frees it
    // on both ways out: when the callback returns false and when desarmer removes the source.
    return g_timeout_add_full(
        G_PRIORITY_DEFAULT, guint(periode.count()),
        [](gpointer d) -> gboolean {
          return (*static_cast<Rappel*>(d))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        new Rappel(std::move(rappel)), [](gpointer d) { delete static_cast<Rappel*>(d); });
  };
  ports.desarmer = [](uint64_t id) { g_source_remove(guint(id)); };
  ports.bouton_enfonce = [&app] { return app.bouton_physique_enfonce(); };
  ports.aimanter = [&app] {
    // Looked up by label at each firing rather than kept as a pointer, so a shelf that no longer
    // exists is skipped.
    if (Fenetre* f = app.fenetre(LABEL_ETAGERE)) etagere_aimanter(*f);
  };
  return ports;
}

// Each move or resize arms the snap timer again.
void etagere_surveiller(Application& app) {
  if (SURVEILLANCE_ARRETEE) return;
  auto& aimantage = AIMANTAGE();
  if (!aimantage) aimantage.emplace(ports_aimantage(app));
  aimantage->deplacee();
}

}  // namespace

ConfigFenetre config_etagere() {
  ConfigFenetre c;
  c.label = LABEL_ETAGERE;
  c.page = "etagere.html";
  c.titre = "Étagère";
  c.largeur = 132;
  c.hauteur = 160;
  // Hidden at first so that etagere_ouvrir can place the window before showing it.
  c.visible = false;
  c.focus_a_la_creation = false;
  c.decorations = false;
  c.toujours_dessus = true;
  c.sans_barre_des_taches = true;
  c.redimensionnable = false;
  return c;
}

ResultatVide etagere_ouvrir(Application& app, const std::vector<fs::path>& fichiers) {
  // Added before the emptiness test, so a call without files still opens a shelf that already
  // holds items. They also stay added if creating the window fails.
  ajouter_a_etagere(fichiers);
  if (etagere_vide()) return echec(Erreur::non_pris_en_charge("aucun fichier à garder"));
  // Starts as a failure, so a loop that never runs the closure below is reported as an error; each
  // path inside overwrites it.
  ResultatVide r = echec(Erreur::io("boucle d'événements arrêtée"));
  app.sur_boucle_attendre([&] {
    if (Fenetre* f = app.fenetre(LABEL_ETAGERE)) {
      f->montrer();
      r = {};
      return;
    }
    auto creee = app.creer_fenetre(config_etagere());
    if (!creee.ok()) {
      r = echec(erreur_shell(creee.erreur()));
      return;
    }
    Fenetre* f = creee.valeur();
    // Without a pointer position or a monitor under it, the window is still shown, just not placed
    // here.
    if (auto pointeur = app.position_pointeur()) {
      if (auto m = app.moniteur_en(pointeur->x, pointeur->y)) {
        const TailleFenetre t = f->taille();
        const Point p = place_etagere(rectangle(*m), m->echelle, t.largeur, t.hauteur);
        f->deplacer(p.x, p.y);
      }
    }
    // Registered only for a newly created window; the branch that reuses an existing one returns
    // earlier, so handlers do not pile up.
    f->sur_configuration([&app] { etagere_surveiller(app); });
    f->montrer();
    r = {};
  });
  // Sent for a reused window as well as a new one, since both need the current list. A failed send
  // does not change the result.
  if (r.ok()) (void)app.emettre_vers(LABEL_ETAGERE, EVENEMENT_ETAGERE, elements_etagere());
  return r;
}

void remplir_action_etagere(Application& app, TableActions& actions) {
  // Undoes an earlier stop, then drops any old timer object, whose ports hold a reference to the
  // application it was built with.
  SURVEILLANCE_ARRETEE = false;
  AIMANTAGE().reset();
  actions.etagere_ouvrir = [&app](const std::vector<fs::path>& f) {
    return etagere_ouvrir(app, f);
  };
}

void etagere_arreter_surveillance() {
  // The flag stops etagere_surveiller from building a new timer object on a later move; the reset
  // alone would only drop the current one.
  SURVEILLANCE_ARRETEE = true;
  AIMANTAGE().reset();
}

}  // namespace vireol
