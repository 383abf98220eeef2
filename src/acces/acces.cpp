#include "acces/acces.hpp"

#include <initializer_list>
#include <set>

namespace vireol {

MotifLabel::MotifLabel(std::string motif) : texte_(std::move(motif)) {
  std::size_t debut = 0;
  for (;;) {
    auto etoile = texte_.find('*', debut);
    morceaux_.push_back(texte_.substr(debut, etoile - debut));
    if (etoile == std::string::npos) break;
    debut = etoile + 1;
  }
}

bool MotifLabel::correspond(std::string_view label) const {
  // Without a star the pattern is one piece that must be the whole label.
  if (morceaux_.size() == 1) return label == morceaux_[0];
  const std::string& premier = morceaux_.front();
  const std::string& dernier = morceaux_.back();
  if (label.size() < premier.size() + dernier.size() || !label.starts_with(premier) ||
      !label.ends_with(dernier))
    return false;
  // The middle pieces, in order and leftmost, between the fixed ends.
  std::string_view reste = label.substr(premier.size(), label.size() - premier.size() - dernier.size());
  for (std::size_t i = 1; i + 1 < morceaux_.size(); ++i) {
    auto p = reste.find(morceaux_[i]);
    if (p == std::string_view::npos) return false;
    reste.remove_prefix(p + morceaux_[i].size());
  }
  return true;
}

bool ContexteOctroi::correspond(const Origine& origine) const {
  if (local) return origine.locale;
  return !origine.locale && url && url->correspond(origine.url);
}

namespace {

using Cles = std::vector<std::string>;

Cles cles(std::string_view groupe, std::initializer_list<const char*> commandes) {
  Cles r;
  for (const char* c : commandes) r.push_back("plugin:" + std::string(groupe) + "|" + c);
  return r;
}

// The permissions, each naming shell commands the shell serves (and nothing else: a grant of a
// command it does not serve would only turn a refusal into "not found").
std::map<std::string, Cles> construire_catalogue() {
  std::map<std::string, Cles> c;
  // What every page of the program uses: its window's size and scale, its view's place, events.
  c["core:default"] = cles("window", {"inner_size", "scale_factor"});
  for (auto& k : cles("webview", {"webview_position", "webview_size"})) c["core:default"].push_back(k);
  for (auto& k : cles("event", {"emit"})) c["core:default"].push_back(k);
  c["core:window:allow-close"] = cles("window", {"close"});
  c["core:window:allow-start-dragging"] = cles("window", {"start_dragging"});
  c["core:window:allow-set-size"] = cles("window", {"set_size"});
  c["dialog:allow-open"] = cles("dialog", {"open"});
  c["drag:default"] = cles("drag", {"start_drag"});
  return c;
}

struct EnsembleOctroi {
  std::vector<const char*> fenetres;
  std::vector<const char*> autorisations;
};

// The program's grant sets, in the order their grants are stored under a key.
const std::vector<EnsembleOctroi>& ensembles_octroi() {
  static const std::vector<EnsembleOctroi> ensembles{
      {{"etagere", "outil-*", "pastille", "reglages", "roue"},
       {"core:default", "core:window:allow-close", "core:window:allow-start-dragging"}},
      {{"outil-*"}, {"dialog:allow-open"}},
      {{"etagere", "reglages"},
       {"drag:default", "core:window:allow-set-size", "core:window:allow-close",
        "core:window:allow-start-dragging"}},
      // The badge's window grows with a message on two or three lines and shrinks back.
      {{"pastille"}, {"core:window:allow-set-size"}},
  };
  return ensembles;
}

}  // namespace

const std::map<std::string, Cles>& catalogue_autorisations() {
  static const auto catalogue = construire_catalogue();
  return catalogue;
}

TableAcces construire_table_acces() {
  TableAcces table;
  const auto& catalogue = catalogue_autorisations();
  for (const auto& ensemble : ensembles_octroi()) {
    Octroi octroi;
    for (const char* f : ensemble.fenetres) octroi.fenetres.emplace_back(f);
    // One grant per set and key, even when two of the set's permissions name the key.
    std::set<std::string> cles_ensemble;
    for (const char* a : ensemble.autorisations)
      cles_ensemble.insert(catalogue.at(a).begin(), catalogue.at(a).end());
    for (const auto& cle : cles_ensemble) table.autorisees[cle].push_back(octroi);
  }
  return table;
}

std::vector<const Octroi*> decider_acces(const TableAcces& table, std::string_view cle,
                                         std::string_view fenetre, std::string_view webview,
                                         const Origine& origine) {
  std::string k(cle);
  if (auto r = table.refusees.find(k); r != table.refusees.end()) {
    for (const auto& o : r->second)
      if (o.contexte.correspond(origine)) return {};
  }
  std::vector<const Octroi*> retenus;
  auto a = table.autorisees.find(k);
  if (a == table.autorisees.end()) return retenus;
  for (const auto& o : a->second) {
    if (!o.contexte.correspond(origine)) continue;
    bool applique = false;
    for (const auto& m : o.webviews) applique = applique || m.correspond(webview);
    for (const auto& m : o.fenetres) applique = applique || m.correspond(fenetre);
    if (applique) retenus.push_back(&o);
  }
  return retenus;
}

Resultat<Passage, std::string> franchir_porte(const TableAcces& table, std::string_view cle,
                                              std::string_view fenetre, std::string_view webview,
                                              const Origine& origine) {
  constexpr std::string_view PREFIXE = "plugin:";
  Passage p;
  bool coquille = cle.starts_with(PREFIXE);
  if (coquille) {
    p.vers = Passage::Vers::Coquille;
    auto reste = cle.substr(PREFIXE.size());
    auto barre = reste.find('|');
    p.groupe = std::string(reste.substr(0, barre));
    if (barre != std::string_view::npos) {
      auto apres = reste.substr(barre + 1);
      p.commande = std::string(apres.substr(0, apres.find('|')));
    }
  }
  bool verifier = coquille || table.table_application || !origine.locale;
  if (verifier && decider_acces(table, cle, fenetre, webview, origine).empty())
    return echec("Command " + std::string(cle) + " not allowed by ACL");
  return p;
}

std::string texte_commande_introuvable(std::string_view cle) {
  return "Command " + std::string(cle) + " not found";
}

}  // namespace vireol
