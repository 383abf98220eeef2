// The `float` action: the shelf window, created at the right edge of the monitor under the
// pointer, and snapped to the nearer side edge after the user drags it.
#include "actions/etagere_gtk.hpp"

#include <atomic>
#include <chrono>
#include <thread>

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

// Watchers still running, and whether new ones may start: each holds the shell by reference.
std::atomic<int> SURVEILLANTS{0};
std::atomic<bool> SURVEILLANCE_ARRETEE{false};

// Each move or resize starts a watcher; the latest one snaps once the button is up.
void etagere_surveiller(Application& app) {
  if (SURVEILLANCE_ARRETEE) return;
  const uint64_t generation = ++GENERATION_GLISSEMENT();
  ++SURVEILLANTS;
  std::thread([&app, generation] {
    PortsRelachement ports;
    ports.dormir = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    ports.bouton_enfonce = [&app] {
      bool enfonce = false;
      app.sur_boucle_attendre([&] { enfonce = app.bouton_physique_enfonce(); });
      return enfonce;
    };
    ports.aimanter = [&app] {
      app.sur_boucle_attendre([&app] {
        if (Fenetre* f = app.fenetre(LABEL_ETAGERE)) etagere_aimanter(*f);
      });
    };
    attendre_relachement(ports, generation);
    --SURVEILLANTS;
  }).detach();
}

}  // namespace

ConfigFenetre config_etagere() {
  ConfigFenetre c;
  c.label = LABEL_ETAGERE;
  c.page = "etagere.html";
  c.titre = "Étagère";
  c.largeur = 132;
  c.hauteur = 160;
  c.visible = false;
  c.focus_a_la_creation = false;
  c.decorations = false;
  c.toujours_dessus = true;
  c.sans_barre_des_taches = true;
  c.redimensionnable = false;
  return c;
}

ResultatVide etagere_ouvrir(Application& app, const std::vector<fs::path>& fichiers) {
  ajouter_a_etagere(fichiers);
  if (etagere_vide()) return echec(Erreur::non_pris_en_charge("aucun fichier à garder"));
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
    if (auto pointeur = app.position_pointeur()) {
      if (auto m = app.moniteur_en(pointeur->x, pointeur->y)) {
        const TailleFenetre t = f->taille();
        const Point p = place_etagere(rectangle(*m), m->echelle, t.largeur, t.hauteur);
        f->deplacer(p.x, p.y);
      }
    }
    f->sur_configuration([&app] { etagere_surveiller(app); });
    f->montrer();
    r = {};
  });
  if (r.ok()) (void)app.emettre_vers(LABEL_ETAGERE, EVENEMENT_ETAGERE, elements_etagere());
  return r;
}

void remplir_action_etagere(Application& app) {
  SURVEILLANCE_ARRETEE = false;
  actions_fichiers().etagere_ouvrir = [&app](const std::vector<fs::path>& f) {
    return etagere_ouvrir(app, f);
  };
}

void etagere_arreter_surveillance() {
  SURVEILLANCE_ARRETEE = true;
  ++GENERATION_GLISSEMENT();
  // A watcher may be waiting for the loop: keep turning it until the last one has ended.
  while (SURVEILLANTS.load() > 0) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace vireol
