/*
 * Carries a page's call from the shell to its answer. The installed handler hands the invocation
 * to servir, which asks the access table first, then passes it to the shell commands of this table
 * or to the program's own commands. Window and webview commands get their window through
 * fenetre_visee, and a refusal goes back as a rejection with a text. Closing a window and opening
 * a dialog are queued on the main loop, so they look their window up again by label when they run.
 */
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <glib.h>

#include "application/application.hpp"
#include "application/dialogue_fichiers.hpp"
#include "commandes/corps.hpp"
#include "commandes/table.hpp"
#include "commun/ports.hpp"
#include "reglages/reglages.hpp"

namespace vireol {

namespace {

using nlohmann::ordered_json;

const TableAcces& table_de(const Application& app) {
  static const TableAcces vide;
  const auto& t = app.contexte().acces;
  return t ? *t : vide;
}

// The window a window command acts on: the calling page's own. The pages name it in `label`;
// access is decided for the caller, so a page cannot act on another window through it.
Resultat<Fenetre*, std::string> fenetre_visee(Application& app, const Invocation& inv) {
  std::string label = inv.fenetre;
  // An absent or null label means the caller's own window. The contains test must stay before the
  // reads: the arguments are const here, and reading an absent key of a const JSON object is
  // undefined.
  if (inv.args.is_object() && inv.args.contains("label") && !inv.args["label"].is_null()) {
    if (!inv.args["label"].is_string()) return echec(std::string("label de fenêtre invalide"));
    label = inv.args["label"].get<std::string>();
  }
  // A call from window "a" passes with no label or with "a", and is rejected with "b".
  if (label != inv.fenetre)
    return echec("la page de " + inv.fenetre + " n'agit pas sur la fenêtre " + label);
  Fenetre* f = app.fenetre(label);
  if (!f) return echec("fenêtre introuvable : " + label);
  return f;
}

// Reads a window dimension, or gives nothing when it is absent, not a number or outside 1 to
// 100000. 640.5 becomes 641, while 0.9 is refused although it would round to 1.
std::optional<int> dimension(const nlohmann::json& args, const char* nom) {
  if (!args.is_object() || !args.contains(nom) || !args[nom].is_number()) return std::nullopt;
  double v = args[nom].get<double>();
  // The range is tested on the double, before the conversion, so the rounded value fits an int.
  if (!std::isfinite(v) || v < 1 || v > 100000) return std::nullopt;
  return int(std::lround(v));
}

// The last branch answers scale_factor without testing the name. A new window command added to the
// table needs its own branch before it, or it would be answered with the scale factor.
void commande_fenetre(Application& app, const std::string& nom, const Invocation& inv) {
  auto f = fenetre_visee(app, inv);
  if (!f) {
    inv.reponse.rejet(f.erreur());
    return;
  }
  Fenetre* fenetre = f.valeur();
  if (nom == "close") {
    inv.reponse.ok(nullptr);
    // After the reply has gone: both run on the main loop, in that order.
    std::string label = fenetre->label();
    // The job holds the label and not the pointer, since the window may be gone when it runs; it
    // then does nothing.
    app.sur_boucle([&app, label] {
      if (Fenetre* a_fermer = app.fenetre(label)) a_fermer->fermer();
    });
  } else if (nom == "start_dragging") {
    fenetre->commencer_deplacement();
    inv.reponse.ok(nullptr);
  } else if (nom == "set_size") {
    auto l = dimension(inv.args, "largeur"), h = dimension(inv.args, "hauteur");
    if (!l || !h) {
      inv.reponse.rejet("dimensions invalides");
      return;
    }
    fenetre->definir_taille(*l, *h);
    inv.reponse.ok(nullptr);
  } else if (nom == "inner_size") {
    auto t = fenetre->taille();
    // The size is multiplied by the scale factor: 400 by 300 at a factor of 2 is answered as 800
    // by 600. set_size above passes its numbers on without scaling.
    int e = fenetre->facteur_echelle();
    inv.reponse.ok(ordered_json{{"largeur", t.largeur * e}, {"hauteur", t.hauteur * e}});
  } else {
    inv.reponse.ok(fenetre->facteur_echelle());
  }
}

void commande_webview(Application& app, const std::string& nom, const Invocation& inv) {
  auto f = fenetre_visee(app, inv);
  if (!f) {
    inv.reponse.rejet(f.erreur());
    return;
  }
  // The view fills its window.
  if (nom == "webview_position") {
    inv.reponse.ok(ordered_json{{"x", 0}, {"y", 0}});
  } else {
    auto t = f.valeur()->taille();
    int e = f.valeur()->facteur_echelle();
    inv.reponse.ok(ordered_json{{"largeur", t.largeur * e}, {"hauteur", t.hauteur * e}});
  }
}

void commande_evenement(Application& app, const std::string&, const Invocation& inv) {
  const auto& a = inv.args;
  if (!a.is_object() || !a.contains("event") || !a["event"].is_string()) {
    inv.reponse.rejet("nom d'événement manquant");
    return;
  }
  // An event without a payload is sent with JSON null.
  ordered_json charge = a.contains("payload") ? ordered_json(a["payload"]) : ordered_json();
  if (!app.emettre_depuis_page(a["event"].get<std::string>(), charge))
    inv.reponse.rejet("nom d'événement invalide : " + a["event"].get<std::string>());
  else
    inv.reponse.ok(nullptr);
}

// The open-file dialog, modal to the calling window; its answer comes when the user closes it.
void commande_dialogue(Application& app, const std::string&, const Invocation& inv) {
  // The arguments are read before anything is queued, so a malformed demand is rejected at once
  // and no dialog opens.
  auto demande = lire_demande_dialogue(inv.args);
  if (!demande) {
    inv.reponse.rejet(demande.erreur());
    return;
  }
  const std::string label = inv.fenetre;
  // The demand and the invocation are copied into the job and again into the answer function,
  // because this function has returned long before the user chooses. The parent may be null by
  // then, which selecteur_systeme accepts.
  app.sur_boucle([&app, label, d = demande.valeur(), inv] {
    Fenetre* parent = app.fenetre(label);
    selecteur_fichiers()(parent, d, [d, inv](std::vector<std::string> chemins) {
      inv.reponse.ok(reponse_dialogue(d, chemins));
    });
  });
}

// "plugin:drag|start_drag" {fichiers, image (PNG data URL), mode "copy"}: resolves when the
// drag ends, rejects with a text.
void commande_glisser(Application& app, const std::string&, const Invocation& inv) {
  Fenetre* f = app.fenetre(inv.fenetre);
  const auto& a = inv.args;
  std::vector<std::string> chemins;
  if (a.is_object() && a.contains("fichiers") && a["fichiers"].is_array())
    for (const auto& c : a["fichiers"])
      if (c.is_string()) chemins.push_back(c.get<std::string>());
  // Entries that are not strings were skipped above, so the call fails only when no path is left
  // or the window is gone.
  if (!f || chemins.empty()) {
    inv.reponse.rejet(f ? "aucun fichier à glisser" : "fenêtre introuvable : " + inv.fenetre);
    return;
  }
  std::string png;
  if (a.contains("image") && a["image"].is_string()) {
    const std::string url = a["image"].get<std::string>();
    const std::string entete = "data:image/png;base64,";
    // rfind from position 0 tests the prefix only. An image in another form leaves png empty, and
    // the drag still starts.
    if (url.rfind(entete, 0) == 0) {
      gsize n = 0;
      g_autofree guchar* octets = g_base64_decode(url.c_str() + entete.size(), &n);
      // The length is given explicitly because PNG data contains zero bytes, at which a plain C
      // string copy would stop.
      png.assign(reinterpret_cast<const char*>(octets), n);
    }
  }
  // The reply is copied for the callback, which may run after the invocation is gone.
  auto reponse = inv.reponse;
  f->glisser_fichiers(std::move(chemins), std::move(png), [reponse](Resultat<void, std::string> r) {
    if (r.ok())
      reponse.ok(nullptr);
    else
      reponse.rejet(r.erreur());
  });
}

using GestionnaireCoquille = void (*)(Application&, const std::string& commande, const Invocation&);

// Every shell command served, by "<group>|<command>": the access table grants exactly these.
const std::map<std::string, GestionnaireCoquille>& gestionnaires_coquille() {
  // One entry makes a command both executable and listed by commandes_coquille_servies. A handler
  // shared by several entries tells them apart by the command name it receives.
  static const std::map<std::string, GestionnaireCoquille> table{
      {"window|close", commande_fenetre},
      {"window|start_dragging", commande_fenetre},
      {"window|set_size", commande_fenetre},
      {"window|inner_size", commande_fenetre},
      {"window|scale_factor", commande_fenetre},
      {"webview|webview_position", commande_webview},
      {"webview|webview_size", commande_webview},
      {"event|emit", commande_evenement},
      {"drag|start_drag", commande_glisser},
      {"dialog|open", commande_dialogue},
  };
  return table;
}

}  // namespace

bool executer_commande_coquille(Application& app, const Passage& p, const Invocation& inv) {
  const auto& table = gestionnaires_coquille();
  // Group "window" and command "close" give the key "window|close".
  auto g = table.find(p.groupe + "|" + p.commande);
  if (g == table.end()) return false;
  g->second(app, p.commande, inv);
  return true;
}

std::vector<std::string> commandes_coquille_servies() {
  std::vector<std::string> cles;
  // The map is sorted by key, so the list starts with "plugin:dialog|open".
  for (const auto& [cle, gestionnaire] : gestionnaires_coquille()) cles.push_back("plugin:" + cle);
  return cles;
}

namespace {

void servir(Application& app, const ServicesCommandes& services, Invocation& inv) {
  auto passage = franchir_porte(table_de(app), inv.commande, inv.fenetre, inv.fenetre,
                                Origine{inv.origine_locale, {}});
  if (!passage) {
    inv.reponse.rejet(passage.erreur());
    return;
  }
  bool pris = passage.valeur().vers == Passage::Vers::Coquille
                  ? executer_commande_coquille(app, passage.valeur(), inv)
                  : traiter_commande(services, inv);
  // False from either side means that nobody has replied yet, so the rejection is sent here. A
  // handler that has replied must return true, or the page's call would be answered twice.
  if (!pris) inv.reponse.rejet(texte_commande_introuvable(inv.commande));
}

}  // namespace

void installer_gestionnaire(Application& app, const ServicesCommandes& services) {
  // The ports are checked before the handler is set, so no page call can reach incomplete
  // services.
  exiger_ports(ports_absents(services));
  brancher_reglages_catalogue();
  app.definir_gestionnaire([&app, &services](Invocation inv) { servir(app, services, inv); });
  // A tool window's page asks for its files by the texts it was given.
  app.definir_resolveur_chemins(
      [&services](const std::string& label) { return chemins_par_texte(services, label); });
}

void installer_gestionnaire(Application& app, const TablesCommandes& tables) {
  auto services = std::make_shared<const ServicesCommandes>(services_du_programme(app, tables));
  exiger_ports(ports_absents(*services));
  brancher_reglages_catalogue();
  // The handler shares ownership of the services, which therefore live as long as it does. A
  // shared pointer also keeps the lambda copyable, as std::function requires.
  app.definir_gestionnaire(
      [&app, services = std::move(services)](Invocation inv) { servir(app, *services, inv); });
}

}  // namespace vireol
